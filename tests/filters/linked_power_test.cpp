// The linked power estimate: one running mean of the channels' squares.
#include "TestFilters.h"
#include "filters/LinkedPowerFilter.h"
#include "filters/PowerFilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace OvrinTest;
using namespace Ovrin;

namespace {
// Output 0 of `filter`, fed one source per input port, over consecutive blocks.
std::vector<double> run(BaseFilter& filter, const std::vector<std::vector<double>>& inputs,
                        const std::vector<std::int64_t>& blocks) {
  // connect_input is handed the address of each source, so they live on the heap, where they stay
  // put while this vector grows.
  std::vector<std::unique_ptr<SequenceSource<>>> sources;
  Recorder sink(1, 0);
  filter.set_input_rate(1000);
  filter.set_output_rate(1000);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    sources.push_back(std::make_unique<SequenceSource<>>(inputs[i]));
    set_rates(1000, *sources.back());
    filter.connect_input(static_cast<std::int32_t>(i), sources.back().get(), 0);
  }
  set_rates(1000, sink);
  sink.connect_input(0, &filter, 0);
  for (std::int64_t length : blocks) sink.process(length);
  return sink.seen;
}

// The fixed seed repeats the same samples on each run. A typical scaled sample, 0.3 * 1e-157 =
// 3e-158, squares to about 9e-316: below the normal range yet not zero, so its rounding still
// shows in a bit comparison.
std::vector<double> noise(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gauss(0, 0.3);
  std::vector<double> v(n);
  for (double& x : v) x = gauss(generator);
  // Squares far below the smallest normal number, where rounding is coarsest.
  for (std::size_t i = 0; i < n; i += 97) v[i] *= 1e-157;
  return v;
}

// Stricter than ==, since 0.0 and -0.0 differ here, while a NaN matches one with the same bits.
// The length check also keeps the loop inside b.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}
}  // namespace

TEST(LinkedPowerFilter, EqualChannelsGiveTheSingleChannelEstimateBitForBit) {
  const auto x = noise(2000, 5);
  const std::vector<std::int64_t> blocks{1, 300, 7, 1000, 692};
  for (const double memory : {0.0, 0.5, 0.9979188}) {
    SCOPED_TRACE(memory);
    PowerFilter<double> mono(1);
    mono.set_memory(memory);
    const auto expected = run(mono, {x}, blocks);
    for (const std::int32_t channels : {1, 2}) {
      // Two equal channels have x * x as their mean, but halving a subnormal square before adding
      // can lose its last bit, which would break the match with mono.
      LinkedPowerFilter<double> linked(channels);
      linked.set_memory(memory);
      EXPECT_TRUE(
          same_bits(run(linked, std::vector<std::vector<double>>(channels, x), blocks), expected))
          << channels << " channels";
    }
  }
}

TEST(LinkedPowerFilter, FollowsTheMeanOfTheSquaresAcrossBlocks) {
  const auto a = noise(1500, 6), b = noise(1500, 7), c = noise(1500, 8);
  const double m = 0.95;
  for (const std::int32_t channels : {2, 3}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    std::vector<std::vector<double>> inputs{a, b, c};
    inputs.resize(static_cast<std::size_t>(channels));
    LinkedPowerFilter<double> linked(channels);
    linked.set_memory(m);
    const auto out = run(linked, inputs, {500, 1, 999});
    double y = 0;
    for (std::size_t j = 0; j < out.size(); ++j) {
      double mean = 0;
      // Each square is divided before the sum, which may round differently from the filter, hence
      // a tolerance below instead of equal bits.
      for (const auto& x : inputs) mean += x[j] * x[j] / channels;
      y = (1 - m) * mean + m * y;
      ASSERT_NEAR(out[j], y, 1e-15) << j;
    }
  }
  // A loud channel beside a silent one: half its power.
  LinkedPowerFilter<double> half(2);
  // (0.25 + 0) / 2 = 0.125 and (4 + 0) / 2 = 2; with no memory set, the second value holds nothing
  // of the first.
  EXPECT_EQ(run(half, {{0.5, -2}, {0, 0}}, {2}), (std::vector<double>{0.125, 2}));
}

TEST(LinkedPowerFilter, ANonFiniteHistoryRestartsAtZeroWithTheNextBlock) {
  LinkedPowerFilter<double> hit(2), fresh(2);
  hit.set_memory(0.5);
  fresh.set_memory(0.5);
  // The NaN at index 1 still spoils index 2 through the memory, inside the block of three. The
  // block of two must match a filter without a past: 0.5 * 4 = 2, then 0.5 * 1 + 0.5 * 2 = 1.5.
  const auto out = run(hit, {{1, std::nan(""), 1, 2, 1}, {1, 1, 1, 2, 1}}, {3, 2});
  EXPECT_FALSE(std::isfinite(out[2]));
  EXPECT_EQ(std::vector<double>(out.begin() + 3, out.end()), run(fresh, {{2, 1}, {2, 1}}, {2}));
}
