/*
 * Makes seeded noise whose level falls from 0.51 at the start of each 3000-frame burst towards a
 * floor of 0.01.
 */
#include "ModuleFixture.h"

#include <cmath>
#include <random>

namespace OvrinTest {
std::vector<double> test_signal(std::size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> x(frames);
  for (std::size_t i = 0; i < frames; ++i)
    x[i] = gauss(random) * (0.01 + 0.5 * std::exp(-static_cast<double>(i % 3000) / 500.0));
  return x;
}
}  // namespace OvrinTest
