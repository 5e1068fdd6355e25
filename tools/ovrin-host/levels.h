// Level statistics of a signal pair: peak and RMS of input and output, and the
// gain reduction over time, as the level difference of short windows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ovrin_host {

inline double to_db(double linear) { return linear > 0 ? 20 * std::log10(linear) : -HUGE_VAL; }

struct Levels {
  double peak = 0;
  double sum_squares = 0;
  std::int64_t count = 0;
  void add(double x) {
    peak = std::max(peak, std::abs(x));
    sum_squares += x * x;
    ++count;
  }
  double rms() const { return count ? std::sqrt(sum_squares / static_cast<double>(count)) : 0.0; }
};

// Windows where the input is quieter than this carry no meaningful reduction.
inline constexpr double kQuietDb = -60.0;

struct ReductionPoint {
  double time = 0;      // s, window centre
  double input_db = 0;  // window RMS
  double output_db = 0;
  double reduction_db = 0;  // input - output; positive when the output is quieter
};

// Feeds blocks of interleaved input and output frames; every `window` frames
// it closes a window (levels are the mean square over the channels). Also
// keeps the peak and RMS of the whole of both.
class ReductionTracker {
 public:
  ReductionTracker(double rate, std::int64_t window) : rate_(rate), window_(window) {}
  template <typename Sample>
  void add(const Sample* in, const Sample* out, std::int64_t frames, int channels);
  void finish() {
    if (filled_ > 0) close();
  }
  const Levels& input() const { return input_; }
  const Levels& output() const { return output_; }
  const std::vector<ReductionPoint>& points() const { return points_; }
  // The largest reduction over windows louder than kQuietDb; 0 when none is.
  double largest() const;

 private:
  void close();
  double rate_;
  std::int64_t window_;
  std::int64_t filled_ = 0, start_ = 0;
  double in_sum_ = 0, out_sum_ = 0;
  std::vector<ReductionPoint> points_;
  Levels input_, output_;
};

template <typename Sample>
void ReductionTracker::add(const Sample* in, const Sample* out, std::int64_t frames, int channels) {
  const auto step = static_cast<std::int64_t>(channels);
  for (std::int64_t i = 0; i < frames;) {
    const std::int64_t n = std::min(frames - i, window_ - filled_);
    // Four partial sums and peaks each, so that no operation waits on the one before.
    double si[4] = {0, 0, 0, 0}, so[4] = {0, 0, 0, 0};
    double pi[4] = {input_.peak, 0, 0, 0}, po[4] = {output_.peak, 0, 0, 0};
    const Sample* x = in + i * step;
    const Sample* y = out + i * step;
    const std::int64_t count = n * step;
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4)
      for (int j = 0; j < 4; ++j) {
        const auto a = static_cast<double>(x[k + j]), b = static_cast<double>(y[k + j]);
        si[j] += a * a;
        so[j] += b * b;
        pi[j] = std::fabs(a) > pi[j] ? std::fabs(a) : pi[j];
        po[j] = std::fabs(b) > po[j] ? std::fabs(b) : po[j];
      }
    for (; k < count; ++k) {
      const auto a = static_cast<double>(x[k]), b = static_cast<double>(y[k]);
      si[0] += a * a;
      so[0] += b * b;
      pi[0] = std::max(pi[0], std::fabs(a));
      po[0] = std::max(po[0], std::fabs(b));
    }
    input_.peak = std::max(std::max(pi[0], pi[1]), std::max(pi[2], pi[3]));
    output_.peak = std::max(std::max(po[0], po[1]), std::max(po[2], po[3]));
    const double sum_in = (si[0] + si[1]) + (si[2] + si[3]);
    const double sum_out = (so[0] + so[1]) + (so[2] + so[3]);
    input_.sum_squares += sum_in, output_.sum_squares += sum_out;
    input_.count += count, output_.count += count;
    in_sum_ += sum_in / static_cast<double>(channels);
    out_sum_ += sum_out / static_cast<double>(channels);
    filled_ += n;
    i += n;
    if (filled_ == window_) close();
  }
}

}  // namespace ovrin_host
