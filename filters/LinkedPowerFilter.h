// Ovrin dynamics: one running power estimate for several channels, the
// detector of a linked compressor. Input port c carries channel c; the single
// output is the exponentially weighted mean, over time, of the mean over the
// channels of the squared samples:
//
//   y[j] = (sum over c of ((1 - m) * x_c[j]) * x_c[j]) * (1 / N) + m * y[j - 1]
//
// Each channel's term is the single-channel estimator's own product, and for
// one or two channels the mean of equal terms is exact (t + t is 2t, and
// halving it gives t back), so channels that carry the same signal give, bit
// for bit, the estimate of that one signal.
//
// The memory factor, its limits, the restart of a history that is not finite
// and the loop itself (PowerFilter::process_levels, which serves every
// estimator with one output) are the single-channel estimator's.
#pragma once

#include "filters/PowerFilter.h"

#include <cmath>
#include <cstdint>

namespace Ovrin {
template <typename DataType_>
class LinkedPowerFilter : public PowerFilter<DataType_> {
 public:
  using DataType = DataType_;

  // `channels` (at least 1) input ports, one output port.
  explicit LinkedPowerFilter(std::int32_t channels);
  ~LinkedPowerFilter() override;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
LinkedPowerFilter<DataType_>::LinkedPowerFilter(std::int32_t channels)
    : PowerFilter<DataType_>(channels) {
  this->set_output_port_count(1);
}

template <typename DataType_>
LinkedPowerFilter<DataType_>::~LinkedPowerFilter() = default;

extern template class LinkedPowerFilter<double>;
}  // namespace Ovrin
