// Level statistics of a signal pair: peak and RMS of input and output, and the
// gain reduction over time, as the level difference of short windows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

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

// One signal's peak and RMS over the whole, and the mean square of every
// window of `window` frames (over its frames and channels), kept until the
// owner takes them. Fed pieces of interleaved frames in order, on one thread.
class SignalLevels {
 public:
  SignalLevels(std::int64_t window, int channels) : window_(window), channels_(channels) {}

  template <typename Sample>
  void add(const Sample* interleaved, std::int64_t frames);
  // Closes the last, shorter window.
  void finish() {
    if (filled_ > 0) close();
  }

  const Levels& whole() const { return whole_; }
  std::int64_t window() const { return window_; }
  std::int64_t frames() const { return frames_; }
  // The windows closed since the last clear_windows(), oldest first.
  const std::vector<double>& window_mean_squares() const { return windows_; }
  void clear_windows() { windows_.clear(); }

 private:
  void close() {
    windows_.push_back(window_sum_ / static_cast<double>(filled_));
    filled_ = 0;
    window_sum_ = 0;
  }

  std::int64_t window_;
  int channels_;
  std::int64_t filled_ = 0, frames_ = 0;
  double window_sum_ = 0;  // of the mean squares over the channels
  std::vector<double> windows_;
  Levels whole_;
};

// Window `index` of both signals, `frames` long in all (which the last,
// shorter window ends at).
ReductionPoint reduction_point(double input_mean_square, double output_mean_square,
                               std::int64_t index, std::int64_t window, std::int64_t frames,
                               double rate);
// The reduction of every window; both signals measured with the same window.
std::vector<ReductionPoint> reduction_points(const SignalLevels& input, const SignalLevels& output,
                                             double rate);
// The largest reduction over windows louder than kQuietDb; 0 when none is.
double largest_reduction(const std::vector<ReductionPoint>& points);

// The largest reduction and the time of the first window that has it, from
// the windows of both signals handed over as they close, so that a signal of
// any length takes the same memory.
class LargestReduction {
 public:
  LargestReduction(std::int64_t window, double rate) : window_(window), rate_(rate) {}
  // The next windows of both signals, the same count of each, of `frames`
  // measured in all so far.
  void add(const std::vector<double>& input, const std::vector<double>& output,
           std::int64_t frames);
  double reduction_db() const { return most_; }
  double time() const { return at_; }

 private:
  std::int64_t window_;
  double rate_;
  std::int64_t next_ = 0;  // index of the next window
  double most_ = 0, at_ = 0;
};

// Samples that lie beyond full scale (or are not numbers), which an integer
// sample format cannot hold.
template <typename Sample>
std::int64_t count_beyond_full_scale(const Sample* samples, std::int64_t count) {
  std::int64_t beyond = 0;
  for (std::int64_t k = 0; k < count; ++k)
    beyond += !(std::fabs(static_cast<double>(samples[k])) <= 1.0);
  return beyond;
}

template <typename Sample>
void SignalLevels::add(const Sample* interleaved, std::int64_t frames) {
  constexpr int kLanes = 8;  // partial sums and peaks, so that no operation waits on the one before
  const auto step = static_cast<std::int64_t>(channels_);
  const Sample* x = interleaved;
  for (std::int64_t i = 0; i < frames;) {
    const std::int64_t n = std::min(frames - i, window_ - filled_);
    double sum[kLanes] = {}, peak[kLanes] = {};
    peak[0] = whole_.peak;
    const std::int64_t count = n * step;
    std::int64_t k = 0;
#if defined(__x86_64__) || defined(_M_X64)
    // The same lanes two at a time: lane j still sums the samples k + j, and a
    // NaN leaves the peak as it is, as in the loop below.
    if (count >= kLanes) {
      __m128d s[4], p[4];
      const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
      for (int j = 0; j < 4; ++j) {
        s[j] = _mm_loadu_pd(sum + 2 * j);
        p[j] = _mm_loadu_pd(peak + 2 * j);
      }
      for (; k + kLanes <= count; k += kLanes)
        for (int j = 0; j < 4; ++j) {
          __m128d v;
          if constexpr (sizeof(Sample) == sizeof(double))
            v = _mm_loadu_pd(reinterpret_cast<const double*>(x + k + 2 * j));
          else
            v = _mm_cvtps_pd(
                _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(x + k + 2 * j))));
          s[j] = _mm_add_pd(s[j], _mm_mul_pd(v, v));
          p[j] = _mm_max_pd(_mm_and_pd(v, magnitude), p[j]);
        }
      for (int j = 0; j < 4; ++j) {
        _mm_storeu_pd(sum + 2 * j, s[j]);
        _mm_storeu_pd(peak + 2 * j, p[j]);
      }
    }
#endif
    for (; k + kLanes <= count; k += kLanes)
      for (int j = 0; j < kLanes; ++j) {
        const auto v = static_cast<double>(x[k + j]);
        sum[j] += v * v;
        const double a = std::fabs(v);
        peak[j] = a > peak[j] ? a : peak[j];
      }
    for (; k < count; ++k) {
      const auto v = static_cast<double>(x[k]);
      sum[0] += v * v;
      peak[0] = std::max(peak[0], std::fabs(v));
    }
    double total = 0;
    for (int j = 0; j < kLanes; ++j) {
      total += sum[j];
      whole_.peak = std::max(whole_.peak, peak[j]);
    }
    whole_.sum_squares += total;
    whole_.count += count;
    window_sum_ += total / static_cast<double>(channels_);
    filled_ += n;
    frames_ += n;
    x += count;
    i += n;
    if (filled_ == window_) close();
  }
}

}  // namespace ovrin_host
