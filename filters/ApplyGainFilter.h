// Ovrin dynamics: multiplies a signal by a gain signal, sample by sample.
// Output port i = input 2i (the gain) times input 2i + 1 (the signal).
#pragma once

#include "filters/TypedBaseFilter.h"
#include "filters/VectorClones.h"

#include <cstdint>

namespace Ovrin {
template <typename DataType_>
class ApplyGainFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  explicit ApplyGainFilter(std::int32_t channels);
  ~ApplyGainFilter() override;

  // One sample's rule, for this filter's loop and any loop computing its block.
  static DataType step(DataType gain, DataType signal) { return gain * signal; }

 protected:
  void process_block(std::int64_t frames) override;

 private:
  static OVRIN_VECTOR_CLONES void apply(const DataType* gain, const DataType* signal, DataType* y,
                                        std::int64_t frames);
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
ApplyGainFilter<DataType_>::ApplyGainFilter(std::int32_t channels)
    : TypedBaseFilter<DataType_>(2 * channels, channels) {
  // Kept for consumers that read one frame back; this filter never does.
  this->output_history = 1;
}

template <typename DataType_>
ApplyGainFilter<DataType_>::~ApplyGainFilter() = default;

template <typename DataType_>
void ApplyGainFilter<DataType_>::process_block(std::int64_t frames) {
  for (std::int32_t port = 0; port < this->output_port_count; ++port) {
    const DataType* gain = this->input_buffers[static_cast<std::size_t>(2 * port)];
    const DataType* signal = this->input_buffers[static_cast<std::size_t>(2 * port + 1)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    apply(gain, signal, y, frames);
  }
}

template <typename DataType_>
OVRIN_VECTOR_CLONES void ApplyGainFilter<DataType_>::apply(const DataType* gain,
                                                           const DataType* signal, DataType* y,
                                                           std::int64_t frames) {
  for (std::int64_t j = 0; j < frames; ++j) y[j] = step(gain[j], signal[j]);
}

extern template class ApplyGainFilter<double>;
}  // namespace Ovrin
