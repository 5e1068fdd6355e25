// Ovrin dynamics: running power estimate, an exponentially weighted mean of the
// squared input. Output port i follows input port i alone; with a single
// output port for several inputs it is the linked estimator (see
// LinkedPowerFilter.h).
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

  // [graph's thread, in a pass, buffers ready] The block of a filter with one
  // output port: the estimate of its one input, or of the mean over its
  // inputs (the linked estimator's), written to the output and handed to
  // `next(j, level)` as soon as it exists, so that a consumer's own recursion
  // can run in the same loop. `next` is taken by value: its state then lives
  // in registers, not in memory that every store of the loop might alias.
  template <typename Next>
  void process_levels(std::int64_t frames, Next next);

 protected:
  void process_block(std::int64_t frames) override;
  // One channel's step: the new estimate from the previous one and a sample.
  static DataType step(DataType previous, DataType x, DataType m, DataType one_minus_m) {
    return (one_minus_m * x) * x + m * previous;
  }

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
  if (this->output_port_count == 1) return process_levels(frames, [](std::int64_t, DataType) {});
  const DataType m = memory_factor;
  const DataType one_minus_m = 1 - m;
  for (std::int32_t port = 0; port < this->input_port_count; ++port) {
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    DataType previous = this->finite_or_zero(y[-1]);
    for (std::int64_t j = 0; j < frames; ++j)
      y[j] = previous = step(previous, x[j], m, one_minus_m);
  }
}

// One output: y[j] = (sum over c of ((1 - m) * x_c[j]) * x_c[j]) * (1 / N) + m * y[j - 1].
// For one input the sum is its one term and the factor 1, both exact, so this
// is the single-channel formula to the bit; for two, the mean of equal terms
// is exact too (t + t is 2t, and halving it gives t back), so channels that
// carry the same signal give the estimate of that one signal.
template <typename DataType_>
template <typename Next>
void PowerFilter<DataType_>::process_levels(std::int64_t frames, Next next) {
  const DataType m = memory_factor;
  const DataType one_minus_m = 1 - m;
  DataType* y = this->output_buffers[0];
  DataType previous = this->finite_or_zero(y[-1]);
  const auto& x = this->input_buffers;
  if (this->input_port_count == 1) {
    const DataType* a = x[0];
    for (std::int64_t j = 0; j < frames; ++j) {
      y[j] = previous = step(previous, a[j], m, one_minus_m);
      next(j, previous);
    }
    return;
  }
  const DataType share = DataType(1) / static_cast<DataType>(this->input_port_count);
  if (this->input_port_count == 2) {  // the stereo case, without the inner loop
    const DataType* a = x[0];
    const DataType* b = x[1];
    for (std::int64_t j = 0; j < frames; ++j) {
      const DataType sum = (one_minus_m * a[j]) * a[j] + (one_minus_m * b[j]) * b[j];
      previous = sum * share + m * previous;
      y[j] = previous;
      next(j, previous);
    }
    return;
  }
  for (std::int64_t j = 0; j < frames; ++j) {
    DataType sum = 0;
    for (std::int32_t c = 0; c < this->input_port_count; ++c) {
      const DataType v = x[static_cast<std::size_t>(c)][j];
      sum += (one_minus_m * v) * v;
    }
    previous = sum * share + m * previous;
    y[j] = previous;
    next(j, previous);
  }
}

extern template class PowerFilter<double>;
}  // namespace Ovrin
