#include "plugin/GainReductionMeter.h"

#include <algorithm>
#include <cmath>

namespace Ovrin {
double block_gain_reduction_db(const double* gains, std::int64_t frames) {
  // One logarithm per block: the smallest gain makes the largest reduction.
  double smallest = 1;
  for (std::int64_t j = 0; j < frames; ++j) {
    const double magnitude = std::fabs(gains[j]);
    smallest = magnitude < smallest ? magnitude : smallest;  // a NaN never compares less
  }
  if (smallest >= 1) return 0;
  return std::min(-20 * std::log10(smallest), kGainReductionCeilingDb);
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
