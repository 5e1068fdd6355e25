// Test signals shared by the compressor graphs' tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace OvrinTest {
// Noise bursts with decaying envelopes over a quiet bed: levels cross the
// threshold in both directions, so attack and release both act.
inline std::vector<double> drum_like(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double envelope = std::exp(-static_cast<double>(i % 4410) / 600.0);
    x[i] = gauss(random) * (0.01 + 0.6 * envelope);
  }
  return x;
}
}  // namespace OvrinTest
