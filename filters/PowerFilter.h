// Ovrin dynamics: running power estimate, an exponentially weighted mean of the
// squared input. Output port i follows input port i alone.
//
//   y[j] = ((1 - m) * x[j]) * x[j] + m * y[j - 1]
//
// The previous output is read from the port's one-frame output history, so a
// signal processed in blocks of any sizes gives the same result as in one block.
// A history that is not finite (after a NaN or infinite input) restarts at 0
// with the next block.
#pragma once

#include "filters/TypedBaseFilter.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Ovrin {
template <typename DataType_>
class PowerFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  explicit PowerFilter(std::int32_t channels);
  ~PowerFilter() override;

  // Weight m of the previous output, 0 <= m < 1 (so that the recursion cannot
  // diverge). 0 gives the instantaneous power. Applies from the next block.
  void set_memory(DataType memory);
  DataType get_memory() const { return memory_factor; }

 protected:
  void process_block(std::int64_t frames) override;

  DataType memory_factor = 0;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
PowerFilter<DataType_>::PowerFilter(std::int32_t channels)
    : TypedBaseFilter<DataType_>(channels, channels) {
  this->output_history = 1;
}

template <typename DataType_>
PowerFilter<DataType_>::~PowerFilter() = default;

template <typename DataType_>
void PowerFilter<DataType_>::set_memory(DataType memory) {
  if (memory < 0 || memory >= 1)
    throw std::out_of_range(
        "Memory factor must be a positive value less than 1 (so that it doesn't diverge)");
  memory_factor = memory;
}

template <typename DataType_>
void PowerFilter<DataType_>::process_block(std::int64_t frames) {
  const DataType m = memory_factor;
  for (std::int32_t port = 0; port < this->input_port_count; ++port) {
    const DataType one_minus_m = 1 - m;
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    // A NaN or infinite input would stay in the history for ever (m * inf and
    // m * NaN never decay), holding the gain at its floor long after the input
    // is clean again. Such a history restarts at 0, as after a rebuild: once per
    // block, outside the sample loop, so finite signals are untouched.
    DataType previous = std::isfinite(y[-1]) ? y[-1] : DataType(0);
    for (std::int64_t j = 0; j < frames; ++j) {
      previous = (one_minus_m * x[j]) * x[j] + m * previous;
      y[j] = previous;
    }
  }
}

extern template class PowerFilter<double>;
}  // namespace Ovrin
