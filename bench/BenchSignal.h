// The input every benchmark feeds: 2^16 samples of uniform white noise with an
// RMS level of -10 dBFS, from a fixed xorshift seed, so it is the same on every
// run and in every benchmark program.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Sample>
const std::vector<Sample>& bench_noise() {
  static const std::vector<Sample> signal = [] {
    std::vector<Sample> samples(std::size_t{1} << 16);
    const double peak = std::sqrt(3.0) * std::pow(10.0, -10.0 / 20);
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    for (Sample& sample : samples) {
      bits ^= bits << 13;
      bits ^= bits >> 7;
      bits ^= bits << 17;
      const double unit = static_cast<double>(bits >> 11) * 0x1p-53;  // [0, 1)
      sample = static_cast<Sample>(peak * (2 * unit - 1));
    }
    return samples;
  }();
  return signal;
}
