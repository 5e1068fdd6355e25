// Ovrin dynamics: a fixed gain given in amplitude decibels (the makeup gain).
#pragma once

#include "filters/TypedBaseFilter.h"
#include "filters/VectorClones.h"

#include <cmath>
#include <cstdint>

namespace Ovrin {
// Multiplies every channel of a block by one linear factor, the only state the class adds.
// set_volume_db computes the power once per change, so the per-sample work is a single
// multiplication. process_block hands each channel's buffers to scale, which applies step.
template <typename DataType_>
class VolumeFilter : public TypedBaseFilter<DataType_> {
 public:
  using DataType = DataType_;

  // The one count goes to the base twice, so process_block can use an output port number to index
  // input_buffers.
  explicit VolumeFilter(std::int32_t channels);
  ~VolumeFilter() override;

  // Stores the linear factor 10^(db / 20); every value is accepted.
  void set_volume_db(DataType db);
  DataType get_volume() const { return volume; }
  // One sample's rule, for this filter's loop and any loop computing its block.
  static DataType step(DataType x, DataType factor) { return x * factor; }

 protected:
  void process_block(std::int64_t frames) override;

 private:
  static OVRIN_VECTOR_CLONES void scale(const DataType* x, DataType factor, DataType* y,
                                        std::int64_t frames);

  DataType volume = 1;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
VolumeFilter<DataType_>::VolumeFilter(std::int32_t channels)
    : TypedBaseFilter<DataType_>(channels, channels) {}

template <typename DataType_>
VolumeFilter<DataType_>::~VolumeFilter() = default;

template <typename DataType_>
void VolumeFilter<DataType_>::set_volume_db(DataType db) {
  // 0 dB gives 1, 20 dB gives 10 and -20 dB gives 0.1.
  volume = std::pow(DataType(10), db / 20);
}

template <typename DataType_>
void VolumeFilter<DataType_>::process_block(std::int64_t frames) {
  const DataType factor = volume;
  for (std::int32_t port = 0; port < this->output_port_count; ++port) {
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    scale(x, factor, y, frames);
  }
}

template <typename DataType_>
OVRIN_VECTOR_CLONES void VolumeFilter<DataType_>::scale(const DataType* x, DataType factor,
                                                        DataType* y, std::int64_t frames) {
  // Each y[j] depends on x[j] alone, so x and y may be the same buffer.
  for (std::int64_t j = 0; j < frames; ++j) y[j] = step(x[j], factor);
}

// Keeps including files from instantiating the double version; one source file must define it, or
// linking fails.
extern template class VolumeFilter<double>;
}  // namespace Ovrin
