/*
 * Turns the mean squares of matching input and output windows into levels in dB, their difference
 * and a time. The list of all points and the running maximum share one per-window calculation, so
 * both treat quiet and short windows alike.
 */
#include "levels.h"

#include <algorithm>

namespace ovrin_host {

ReductionPoint reduction_point(double input_mean_square, double output_mean_square,
                               std::int64_t index, std::int64_t window, std::int64_t frames,
                               double rate) {
  const std::int64_t start = index * window;
  // With 1000 frames in windows of 480, window 2 starts at 960 and holds 40 frames, so its centre
  // is frame 980.
  const std::int64_t length = std::min(window, frames - start);
  ReductionPoint p;
  p.time = (static_cast<double>(start) + static_cast<double>(length) / 2) / rate;
  p.input_db = to_db(std::sqrt(input_mean_square));
  p.output_db = to_db(std::sqrt(output_mean_square));
  // Silence on both sides would otherwise give -inf minus -inf, a NaN.
  p.reduction_db = p.input_db > kQuietDb ? p.input_db - p.output_db : 0.0;
  return p;
}

std::vector<ReductionPoint> reduction_points(const SignalLevels& input, const SignalLevels& output,
                                             double rate) {
  const auto& in = input.window_mean_squares();
  const auto& out = output.window_mean_squares();
  const std::size_t count = std::min(in.size(), out.size());
  std::vector<ReductionPoint> points(count);
  for (std::size_t w = 0; w < count; ++w)
    points[w] = reduction_point(in[w], out[w], static_cast<std::int64_t>(w), input.window(),
                                input.frames(), rate);
  return points;
}

double largest_reduction(const std::vector<ReductionPoint>& points) {
  // Starting at 0 means that windows which only get louder report no reduction.
  double most = 0;
  for (const ReductionPoint& p : points)
    if (p.input_db > kQuietDb) most = std::max(most, p.reduction_db);
  return most;
}

void LargestReduction::add(const std::vector<double>& input, const std::vector<double>& output,
                           std::int64_t frames) {
  const std::size_t count = std::min(input.size(), output.size());
  // next_ runs on across calls, so batches must come in order.
  for (std::size_t w = 0; w < count; ++w, ++next_) {
    const ReductionPoint p = reduction_point(input[w], output[w], next_, window_, frames, rate_);
    // The strict comparison keeps the earliest of equal windows.
    if (p.input_db > kQuietDb && p.reduction_db > most_) {
      most_ = p.reduction_db;
      at_ = p.time;
    }
  }
}

}  // namespace ovrin_host
