// Ovrin dynamics: the colored compressor curve, a soft-knee downward compressor
// plus a "color" term, a bump (or dip) of the gain centred on the threshold.
//
// For u > 0, with L = 10 log10(u) the level above the threshold in dB:
//   a  = sqrt(s + L * L)                        (a + L) / 2 is a smooth max(L, 0)
//   g1 = 10 ^ (((R - 1) * ((a + L) / -40)) / R)  compressor term
//   g2 = exp(-(q * L * L)) * c                   color term
//   gain = g1 + g2, and exactly 1 at u = 0.
// The color term is added to the gain, not multiplied, and nothing clamps it.
#pragma once

#include "filters/GainFilter.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace Ovrin {
template <typename DataType_>
class GainColoredCompressorFilter : public GainFilter<DataType_> {
 public:
  using DataType = DataType_;

  // Fills the table for the default settings before returning (on this thread).
  GainColoredCompressorFilter(std::int32_t channels, std::uint32_t table_size,
                              std::uint32_t precision);
  // Waits for a running rebuild, which calls this class's curve.
  ~GainColoredCompressorFilter() override;

  // [owner thread, real-time safe] Each stores and starts a rebuild.
  void set_softness(DataType softness);  // knee softness in squared dB, > 0
  void set_color(DataType color);        // height of the color term, any value
  void set_quality(DataType quality);    // narrowness of the color term, > 0

  DataType get_softness() const { return softness.load(); }
  DataType get_color() const { return color.load(); }
  DataType get_quality() const { return quality.load(); }

  DataType compute_gain(DataType u) const override;

 protected:
  std::atomic<DataType> softness{DataType(0.0001)};
  std::atomic<DataType> color{0};
  std::atomic<DataType> quality{0};
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
GainColoredCompressorFilter<DataType_>::GainColoredCompressorFilter(std::int32_t channels,
                                                                    std::uint32_t table_size_,
                                                                    std::uint32_t precision_)
    : GainFilter<DataType_>(channels, table_size_, precision_) {
  this->recompute_table();
}

template <typename DataType_>
GainColoredCompressorFilter<DataType_>::~GainColoredCompressorFilter() {
  this->stop_worker();
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::set_softness(DataType softness_) {
  if (softness_ <= 0) throw std::out_of_range("Softness factor must be strictly positive value");
  softness.store(softness_);
  this->start_recompute();
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::set_color(DataType color_) {
  color.store(color_);
  this->start_recompute();
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::set_quality(DataType quality_) {
  if (quality_ <= 0) throw std::out_of_range("Quality factor must be a strictly positive value");
  quality.store(quality_);
  this->start_recompute();
}

template <typename DataType_>
DataType_ GainColoredCompressorFilter<DataType_>::compute_gain(DataType u) const {
  if (u == 0) return 1;
  const DataType ratio_ = this->ratio.load();
  const DataType level = 10 * std::log10(u);
  const DataType level_squared = level * level;
  const DataType a = std::sqrt(softness.load() + level_squared);
  const DataType compressor = std::pow(DataType(10), ((ratio_ - 1) * ((a + level) / -40)) / ratio_);
  const DataType colored = std::exp(-(quality.load() * level_squared)) * color.load();
  return compressor + colored;
}

extern template class GainColoredCompressorFilter<double>;
}  // namespace Ovrin
