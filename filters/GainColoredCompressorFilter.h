// Ovrin dynamics: the colored compressor curve, a soft-knee downward compressor
// plus a "color" term, a bump (or dip) of the gain centred on the threshold.
//
// For u > 0, with L = 10 log10(u) the level above the threshold in dB:
//   a  = sqrt(s + L * L)                        (a + L) / 2 is a smooth max(L, 0)
//   g1 = 10 ^ (((R - 1) * ((a + L) / -40)) / R)  compressor term
//   g2 = exp(-(q * L * L)) * c                   color term
//   gain = g1 + g2, and exactly 1 at u = 0.
// The color term is added to the gain, not multiplied, and nothing clamps it.
//
// Rebuilds take L from the process-wide level grid, and a table already shared
// for the same settings is used as it is (filters/GainTables.h); both give the
// very values the formula gives.
#pragma once

#include "filters/GainFilter.h"
#include "filters/GainTables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Ovrin {
template <typename DataType_>
class GainColoredCompressorFilter : public GainFilter<DataType_> {
 public:
  using DataType = DataType_;

  // The table for the default settings is ready before it returns.
  GainColoredCompressorFilter(std::int32_t channels, std::uint32_t table_size,
                              std::uint32_t precision);
  // Waits for a running rebuild, which calls this class's curve.
  ~GainColoredCompressorFilter() override;

  // [owner thread, real-time safe] Curve settings, each like `set_ratio`.
  void set_softness(DataType softness);  // knee softness in squared dB, > 0
  void set_color(DataType color);        // height of the color term, any value
  void set_quality(DataType quality);    // narrowness of the color term, > 0

  DataType get_softness() const { return softness.load(); }
  DataType get_color() const { return color.load(); }
  DataType get_quality() const { return quality.load(); }

  DataType compute_gain(DataType u) const override;
  void compute_gains(const DataType* levels, DataType* gains, std::int64_t frames) const override;
  // The shared table when one exists for these settings, else built from the
  // level grid: the entries are those of the curve either way.
  void recompute_table() override;
  GainTableKey table_key() const override;

 protected:
  // The four settings, read once, and what they make exact without computing.
  struct Curve {
    DataType ratio, softness, color, quality;
    // Ratio 1: the compressor term is 10^(±0) = 1 at every finite level.
    bool unit_compressor;
    // Color ±0: the color term is ±0 at every finite level (the exponential
    // of a finite quality times a square lies in [0, 1]), so adding it
    // changes nothing.
    bool no_color;

    DataType gain_at_level(DataType level) const;
    // At power ratio u to the threshold; silence (u = 0) keeps the gain at 1.
    DataType gain_at(DataType u) const {
      return u == 0 ? DataType(1) : gain_at_level(10 * std::log10(u));
    }
  };
  Curve curve() const;
  GainTableKey key_of(const Curve& settings) const;
  // The default curve, ratio 1 without color: 1 at every level the table holds.
  static bool uniform(const Curve& settings) {
    return settings.unit_compressor && settings.no_color;
  }
  // Fills `entries` (one when uniform) from the grid, in slices shared with
  // idle workers; false (partly written) when a setter asked for a restart
  // meanwhile.
  bool fill_table(const Curve& settings, double* entries);

  std::atomic<DataType> softness{DataType(0.0001)};
  std::atomic<DataType> color{0};
  std::atomic<DataType> quality{0};

 private:
  SlicedPass fill_pass;
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
GainColoredCompressorFilter<DataType_>::GainColoredCompressorFilter(std::int32_t channels,
                                                                    std::uint32_t table_size_,
                                                                    std::uint32_t precision_)
    : GainFilter<DataType_>(channels, table_size_, precision_) {
  this->make_table_ready();
}

template <typename DataType_>
GainColoredCompressorFilter<DataType_>::~GainColoredCompressorFilter() {
  this->finish_rebuild();
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::set_softness(DataType softness_) {
  if (softness_ <= 0) throw std::out_of_range("Softness factor must be strictly positive value");
  this->curve_setting_changed(softness.exchange(softness_), softness_);
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::set_color(DataType color_) {
  this->curve_setting_changed(color.exchange(color_), color_);
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::set_quality(DataType quality_) {
  if (quality_ <= 0) throw std::out_of_range("Quality factor must be a strictly positive value");
  this->curve_setting_changed(quality.exchange(quality_), quality_);
}

template <typename DataType_>
auto GainColoredCompressorFilter<DataType_>::curve() const -> Curve {
  Curve c{this->ratio.load(), softness.load(), color.load(), quality.load(), false, false};
  c.unit_compressor = c.ratio == 1 && std::isfinite(c.softness);
  c.no_color = c.color == 0 && std::isfinite(c.quality);
  return c;
}

template <typename DataType_>
DataType_ GainColoredCompressorFilter<DataType_>::Curve::gain_at_level(DataType level) const {
  const DataType level_squared = level * level;
  const bool finite = std::isfinite(level);
  DataType compressor = 1;
  if (!unit_compressor || !finite) {
    const DataType a = std::sqrt(softness + level_squared);
    compressor = std::pow(DataType(10), ((ratio - 1) * ((a + level) / -40)) / ratio);
  }
  if (no_color && finite) return compressor;
  return compressor + std::exp(-(quality * level_squared)) * color;
}

template <typename DataType_>
DataType_ GainColoredCompressorFilter<DataType_>::compute_gain(DataType u) const {
  return curve().gain_at(u);
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::compute_gains(const DataType* levels, DataType* gains,
                                                           std::int64_t frames) const {
  const Curve settings = curve();
  const DataType reciprocal = this->threshold_reciprocal;
  for (std::int64_t j = 0; j < frames; ++j) gains[j] = settings.gain_at(reciprocal * levels[j]);
}

template <typename DataType_>
GainTableKey GainColoredCompressorFilter<DataType_>::key_of(const Curve& settings) const {
  // Settings the table does not depend on are left out of the key, so that
  // equal tables share one entry.
  return {this->table_size,
          this->precision,
          {settings.ratio, settings.unit_compressor ? 0.0 : settings.softness,
           settings.no_color ? 0.0 : settings.color, settings.no_color ? 0.0 : settings.quality}};
}

template <typename DataType_>
GainTableKey GainColoredCompressorFilter<DataType_>::table_key() const {
  return key_of(curve());
}

template <typename DataType_>
bool GainColoredCompressorFilter<DataType_>::fill_table(const Curve& settings, double* entries) {
  const std::uint32_t size = this->table_size;
  if (uniform(settings)) {
    entries[0] = 1;
    return true;
  }
  const double* grid = level_grid(this->precision, size);
  entries[0] = settings.gain_at(0);
  return fill_pass.run_over(
      1, size, 4096, [&](std::uint32_t i) { entries[i] = settings.gain_at_level(grid[i]); },
      [this] { return this->take_restart_request(); });
}

template <typename DataType_>
void GainColoredCompressorFilter<DataType_>::recompute_table() {
  GainTableCache& cache = GainTableCache::instance();
  for (;;) {
    const Curve settings = curve();
    const GainTableKey key = key_of(settings);
    const SharedGainTable* found = cache.acquire(key);
    if (!found) {
      auto fresh = std::make_unique<SharedGainTable>(key, uniform(settings));
      if (fill_table(settings, fresh->entries_to_fill())) found = cache.share(std::move(fresh));
    }
    if (found) this->offer_table(found);
    if (found && this->finish_pass()) return;
  }
}

extern template class GainColoredCompressorFilter<double>;
}  // namespace Ovrin
