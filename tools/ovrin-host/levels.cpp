#include "levels.h"

#include <algorithm>

namespace ovrin_host {

std::vector<ReductionPoint> reduction_points(const SignalLevels& input, const SignalLevels& output,
                                             double rate) {
  const auto& in = input.window_mean_squares();
  const auto& out = output.window_mean_squares();
  const std::size_t count = std::min(in.size(), out.size());
  std::vector<ReductionPoint> points(count);
  for (std::size_t w = 0; w < count; ++w) {
    const auto start = static_cast<std::int64_t>(w) * input.window();
    const auto frames = std::min(input.window(), input.frames() - start);
    ReductionPoint& p = points[w];
    p.time = (static_cast<double>(start) + static_cast<double>(frames) / 2) / rate;
    p.input_db = to_db(std::sqrt(in[w]));
    p.output_db = to_db(std::sqrt(out[w]));
    p.reduction_db = p.input_db > kQuietDb ? p.input_db - p.output_db : 0.0;
  }
  return points;
}

double largest_reduction(const std::vector<ReductionPoint>& points) {
  double most = 0;
  for (const ReductionPoint& p : points)
    if (p.input_db > kQuietDb) most = std::max(most, p.reduction_db);
  return most;
}

}  // namespace ovrin_host
