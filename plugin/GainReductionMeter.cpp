#include "plugin/GainReductionMeter.h"

#include <algorithm>
#include <cmath>

namespace Ovrin {
double block_gain_reduction_db(const double* gains, std::int64_t frames) {
  // One logarithm per block: the smallest gain makes the largest reduction.
  // Four running minima, so that the comparisons do not wait for each other;
  // a NaN never compares less, so it never becomes one.
  double lanes[4] = {1, 1, 1, 1};
  const auto take = [](double& lane, double gain) {
    const double magnitude = std::fabs(gain);
    lane = magnitude < lane ? magnitude : lane;
  };
  std::int64_t j = 0;
  for (; j + 4 <= frames; j += 4)
    for (int k = 0; k < 4; ++k) take(lanes[k], gains[j + k]);
  for (; j < frames; ++j) take(lanes[0], gains[j]);
  const double smallest = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
  if (smallest >= 1) return 0;
  // The meter publishes single precision: so is the logarithm, at half the cost.
  const double db = -20 * static_cast<double>(std::log10(static_cast<float>(smallest)));
  return std::min(db, kGainReductionCeilingDb);
}

double MeterBallistics::update(double reading, double elapsed_seconds) {
  if (std::isnan(reading) || !(elapsed_seconds > 0)) return shown_;
  if (reading >= shown_) {
    shown_ = reading;
  } else {
    const double keep = std::exp(-elapsed_seconds / release_seconds_);
    shown_ = reading + (shown_ - reading) * keep;
  }
  return shown_;
}
}  // namespace Ovrin
