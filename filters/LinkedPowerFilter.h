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
// The memory factor, its limits and the restart of a history that is not
// finite are the single-channel estimator's.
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

 protected:
  void process_block(std::int64_t frames) override;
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

template <typename DataType_>
void LinkedPowerFilter<DataType_>::process_block(std::int64_t frames) {
  const DataType m = this->memory_factor;
  const DataType one_minus_m = 1 - m;
  const DataType share = DataType(1) / static_cast<DataType>(this->input_port_count);
  DataType* y = this->output_buffers[0];
  DataType previous = std::isfinite(y[-1]) ? y[-1] : DataType(0);
  if (this->input_port_count == 2) {  // the stereo case, without the inner loop
    const DataType* a = this->input_buffers[0];
    const DataType* b = this->input_buffers[1];
    for (std::int64_t j = 0; j < frames; ++j) {
      const DataType sum = (one_minus_m * a[j]) * a[j] + (one_minus_m * b[j]) * b[j];
      previous = sum * share + m * previous;
      y[j] = previous;
    }
    return;
  }
  for (std::int64_t j = 0; j < frames; ++j) {
    DataType sum = 0;
    for (std::int32_t c = 0; c < this->input_port_count; ++c) {
      const DataType x = this->input_buffers[static_cast<std::size_t>(c)][j];
      sum += (one_minus_m * x) * x;
    }
    previous = sum * share + m * previous;
    y[j] = previous;
  }
}

extern template class LinkedPowerFilter<double>;
}  // namespace Ovrin
