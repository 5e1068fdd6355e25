#include "levels.h"

#include <algorithm>

namespace ovrin_host {

void ReductionTracker::close() {
  const auto n = static_cast<double>(filled_);
  ReductionPoint p;
  p.time = (static_cast<double>(start_) + n / 2) / rate_;
  p.input_db = to_db(std::sqrt(in_sum_ / n));
  p.output_db = to_db(std::sqrt(out_sum_ / n));
  p.reduction_db = p.input_db > kQuietDb ? p.input_db - p.output_db : 0.0;
  points_.push_back(p);
  start_ += filled_;
  filled_ = 0;
  in_sum_ = out_sum_ = 0;
}

double ReductionTracker::largest() const {
  double most = 0;
  for (const ReductionPoint& p : points_)
    if (p.input_db > kQuietDb) most = std::max(most, p.reduction_db);
  return most;
}

}  // namespace ovrin_host
