// Ovrin dynamics: cross-fade of two signals. Output port i =
// input 2i * f + input 2i + 1 * (1 - f), with f the mix factor.
#pragma once

#include "filters/TypedBaseFilter.h"
#include "filters/VectorClones.h"

#include <cstdint>
#include <stdexcept>

namespace Ovrin {
template <typename DataType_>
class DryWetFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  explicit DryWetFilter(std::int32_t channels);
  ~DryWetFilter() override;

  // Share of the first input of each pair, 0 <= f <= 1.
  void set_dry_wet(DataType mix);
  DataType get_dry_wet() const { return mix_factor; }
  // One sample's rule, for this filter's loop and any loop computing its
  // block; `dry` is 1 - `wet`.
  static DataType step(DataType a, DataType b, DataType wet, DataType dry) {
    return a * wet + b * dry;
  }

 protected:
  void process_block(std::int64_t frames) override;

 private:
  static OVRIN_VECTOR_CLONES void mix(const DataType* a, const DataType* b, DataType wet,
                                      DataType dry, DataType* y, std::int64_t frames);

  DataType mix_factor = 1;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
DryWetFilter<DataType_>::DryWetFilter(std::int32_t channels)
    : TypedBaseFilter<DataType_>(2 * channels, channels) {}

template <typename DataType_>
DryWetFilter<DataType_>::~DryWetFilter() = default;

template <typename DataType_>
void DryWetFilter<DataType_>::set_dry_wet(DataType mix) {
  if (mix < 0 || mix > 1) throw std::out_of_range("Dry/wet must be a value between 0 and 1");
  mix_factor = mix;
}

template <typename DataType_>
void DryWetFilter<DataType_>::process_block(std::int64_t frames) {
  const DataType wet = mix_factor;
  const DataType dry = 1 - wet;
  for (std::int32_t port = 0; port < this->output_port_count; ++port) {
    const DataType* a = this->input_buffers[static_cast<std::size_t>(2 * port)];
    const DataType* b = this->input_buffers[static_cast<std::size_t>(2 * port + 1)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    mix(a, b, wet, dry, y, frames);
  }
}

template <typename DataType_>
OVRIN_VECTOR_CLONES void DryWetFilter<DataType_>::mix(const DataType* a, const DataType* b,
                                                      DataType wet, DataType dry, DataType* y,
                                                      std::int64_t frames) {
  for (std::int64_t j = 0; j < frames; ++j) y[j] = step(a[j], b[j], wet, dry);
}

extern template class DryWetFilter<double>;
}  // namespace Ovrin
