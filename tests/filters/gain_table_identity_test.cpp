// The rebuild's shortcuts (the shared level grid, the table cache, the skipped
// terms) and the direct evaluation must give exactly the values of the plain
// curve formula, bit for bit, for every setting the setters accept.
#include "filters/GainColoredCompressorFilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using Ovrin::GainColoredCompressorFilter;

namespace {
struct Settings {
  double ratio, softness, color, quality;
};

// The curve as a formula, evaluated term by term for every level.
double formula(const Settings& s, double u) {
  if (u == 0) return 1;
  const double level = 10 * std::log10(u);
  const double level_squared = level * level;
  const double a = std::sqrt(s.softness + level_squared);
  const double compressor = std::pow(10.0, ((s.ratio - 1) * ((a + level) / -40)) / s.ratio);
  const double colored = std::exp(-(s.quality * level_squared)) * s.color;
  return compressor + colored;
}

// Bit for bit, except that any NaN equals any NaN: which NaN operand a sum
// passes on is the compiler's choice, in the formula as in the filter.
bool same_bits(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::nan("");

// The defaults (quality 0 is the constructor's, not a settable value), the
// factory presets' curve, colour of either sign and of zero with either sign,
// ratios at, below and above 1, and non-finite values the setters accept.
const Settings kSettings[] = {
    {1, 0.0001, 0, 0},   {2, 1, 0, 0.01},    {4, 1, 0.1, 0.01},        {0.5, 0.0001, -0.5, 0.2},
    {1, 0.0001, 0.5, 0}, {1, 1, 0.3, 0.05},  {100, 0.0001, -0.0, 0.1}, {1.5, 1e-4, 0, 0.2},
    {2, kInf, 0, 0.01},  {1, kInf, 0, 0.01}, {3, 1, 0, kInf},          {1, 1, -0.0, kInf},
    {2, kNan, 0, 0.01},  {1, 1, kInf, 0.01}, {kInf, 1, 0, 0.01},
};

void apply(GainColoredCompressorFilter<double>& gain, const Settings& s) {
  gain.set_ratio(s.ratio);
  gain.set_softness(s.softness);
  gain.set_color(s.color);
  if (s.quality > 0) gain.set_quality(s.quality);
  gain.make_table_ready();
}

std::size_t table_mismatches(const GainColoredCompressorFilter<double>& gain, const Settings& s) {
  const auto& table = gain.get_gain_table();
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < table.size(); ++i)
    mismatches += !same_bits(table[i], formula(s, static_cast<double>(i) / 64));
  return mismatches;
}
}  // namespace

TEST(GainTableIdentity, EveryTableEntryEqualsTheFormula) {
  // Forward, then backward: the second pass finds its first tables in the
  // cache, and a second filter is filled from it.
  GainColoredCompressorFilter<double> gain(1, 262144, 64);
  std::vector<const Settings*> order;
  for (const Settings& s : kSettings) order.push_back(&s);
  for (auto it = std::rbegin(kSettings); it != std::rend(kSettings); ++it) order.push_back(&*it);
  for (const Settings* s : order) {
    if (s->quality == 0) continue;  // not reachable through the setters once changed
    apply(gain, *s);
    EXPECT_EQ(table_mismatches(gain, *s), 0u) << "ratio " << s->ratio << " softness " << s->softness
                                              << " color " << s->color << " quality " << s->quality;
  }
  GainColoredCompressorFilter<double> second(1, 262144, 64);
  EXPECT_EQ(table_mismatches(second, kSettings[0]), 0u);  // the constructor's default table
  apply(second, kSettings[2]);
  EXPECT_EQ(table_mismatches(second, kSettings[2]), 0u);
}

TEST(GainTableIdentity, DirectEvaluationEqualsTheFormulaAtAnyLevel) {
  const double levels[] = {0.0,       -0.0, 1.0,  0.5,   1e-300, 4.9e-324, 1e300,   4095.99,
                           12345.678, -1.0, kInf, -kInf, kNan,   0.999999, 1.000001};
  for (const Settings& s : kSettings) {
    GainColoredCompressorFilter<double> gain(1, 16, 4);
    if (s.quality == 0) {
      if (s.color != 0) gain.set_color(s.color);
    } else {
      apply(gain, s);
    }
    gain.set_threshold(0.5);
    std::vector<double> gains(std::size(levels));
    gain.compute_gains(levels, gains.data(), static_cast<std::int64_t>(gains.size()));
    for (std::size_t j = 0; j < gains.size(); ++j) {
      const double expected = formula(s, 2 * levels[j]);
      EXPECT_TRUE(same_bits(gains[j], expected))
          << "level " << levels[j] << ": " << gains[j] << " vs " << expected << " (ratio "
          << s.ratio << " softness " << s.softness << " color " << s.color << ")";
      EXPECT_TRUE(same_bits(gain.compute_gain(2 * levels[j]), expected)) << "level " << levels[j];
    }
  }
}
