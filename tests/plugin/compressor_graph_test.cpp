// The eight-filter compressor graph against an independent per-sample model of
// out = w * (m * g(e(p(x))) * x) + (1 - w) * x.
#include "plugin/CompressorGraph.h"

#include "GraphSignals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

using namespace Ovrin;
using OvrinTest::drum_like;

namespace {
struct Settings {
  double power_ms, attack_ms, release_ms, threshold_db, slope, softness, color, quality, makeup_db,
      dry_wet;
};

void configure(CompressorGraph& graph, const Settings& s, int rate) {
  graph.set_rate(rate, s.power_ms, s.attack_ms, s.release_ms);
  const double values[] = {s.power_ms, s.attack_ms, s.release_ms, s.threshold_db, s.slope,
                           s.softness, s.color,     s.quality,    s.makeup_db,    s.dry_wet};
  for (std::int32_t i = 0; i < kParameterCount; ++i) graph.apply(i, values[i], rate);
  graph.gain_compressor_filter.make_table_ready();
}

// In place, each block is processed from and into one array.
std::vector<double> render(CompressorGraph& graph, const std::vector<double>& in,
                           const std::vector<std::int64_t>& blocks, bool in_place = false) {
  std::vector<double> out = in_place ? in : std::vector<double>(in.size(), -99.0);
  const double* source = in_place ? out.data() : in.data();
  std::size_t at = 0;
  for (std::size_t b = 0; at < in.size(); ++b) {
    const auto length = std::min<std::int64_t>(blocks[b % blocks.size()],
                                               static_cast<std::int64_t>(in.size() - at));
    graph.process(source + at, out.data() + at, length);
    at += static_cast<std::size_t>(length);
  }
  return out;
}

const Settings kSerial{10, 10, 10, -20, 4, 0, 0.1, 0.01, 3, 1};
const Settings kParallel{0, 1, 100, -30, 8, -4, -0.3, 0.2, 12, 0.5};
}  // namespace

TEST(CompressorGraph, IrregularBlocksAndInPlaceProcessingGiveTheSameOutputAsOneBlock) {
  // In place, the source hands its consumers the caller's array itself, which
  // the sink then overwrites: every reader of a block must be done first.
  const auto in = drum_like(48000, 11);
  const std::vector<std::int64_t> blocks{1, 7, 256, 4096, 100, 3, 1024, 13};
  for (const Settings& s : {kSerial, kParallel}) {
    CompressorGraph whole, split, in_place;
    configure(whole, s, 48000);
    configure(split, s, 48000);
    configure(in_place, s, 48000);
    const auto expected = render(whole, in, {48000});
    EXPECT_EQ(expected, render(split, in, blocks));
    EXPECT_EQ(expected, render(in_place, in, blocks, true));
  }
}

// A block that reads a table runs every filter's rule in one loop; any other
// block, or one with the loop disallowed, runs a pass per filter. Switching
// between the two, both ways and in place, must not show in the samples, the
// meter or the state the next block starts from, including the restart after
// a NaN and an infinity in the input.
TEST(CompressorGraph, OneLoopAndPassesPerFilterGiveTheSameSamplesMeterAndState) {
  auto in = drum_like(30000, 13);
  in[9000] = std::numeric_limits<double>::quiet_NaN();
  in[20000] = std::numeric_limits<double>::infinity();
  const std::vector<std::int64_t> blocks{1, 7, 256, 1000, 64, 3, 4096};
  const auto bits = [](const std::vector<double>& v) {
    std::vector<std::uint64_t> b(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) b[i] = std::bit_cast<std::uint64_t>(v[i]);
    return b;
  };
  for (const Settings& s : {kSerial, kParallel}) {
    CompressorGraph passes, mixed;
    configure(passes, s, 48000);
    configure(mixed, s, 48000);
    passes.allow_one_loop(false);
    std::vector<double> expected(in.size()), actual = in;  // `mixed` runs in place
    std::size_t at = 0;
    for (std::size_t b = 0; at < in.size(); ++b) {
      const auto length = std::min<std::int64_t>(blocks[b % blocks.size()],
                                                 static_cast<std::int64_t>(in.size() - at));
      mixed.allow_one_loop(b % 3 != 2);
      passes.process(in.data() + at, expected.data() + at, length);
      mixed.process(actual.data() + at, actual.data() + at, length);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(passes.meter().latest()),
                std::bit_cast<std::uint32_t>(mixed.meter().latest()))
          << "block " << b;
      at += static_cast<std::size_t>(length);
    }
    EXPECT_EQ(bits(expected), bits(actual));
  }
}

TEST(CompressorGraph, MatchesAnIndependentPerSampleModel) {
  const int rate = 44100;
  const auto in = drum_like(20000, 12);
  for (const Settings& s : {kSerial, kParallel}) {
    CompressorGraph graph;
    configure(graph, s, rate);
    const auto out = render(graph, in, {512});

    // The smoothing factors as the graph set them; their time constants are
    // held to the stated times by the step responses below.
    const double m = graph.power_filter.get_memory();
    const double attack = graph.attack_release_filter.get_attack(),
                 release = graph.attack_release_filter.get_release();
    const double threshold_reciprocal = 1 / std::pow(10.0, s.threshold_db / 10);
    const double makeup = std::pow(10.0, s.makeup_db / 20);
    const auto& curve = graph.gain_compressor_filter;
    double power = 0, envelope = 0;
    std::size_t mismatches = 0;
    for (std::size_t j = 0; j < in.size(); ++j) {
      const double x = in[j];
      power = ((1 - m) * x) * x + m * power;
      const double c = power < envelope ? release : attack;
      envelope = (1 - c) * power + c * envelope;
      // The table holds the curve at the grid point at or below the level.
      const double grid = std::floor(envelope * threshold_reciprocal * 64) / 64;
      const double gain = curve.compute_gain(std::min(grid, 4095.984375));
      const double expected = ((gain * x) * makeup) * s.dry_wet + x * (1 - s.dry_wet);
      mismatches += out[j] != expected;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(CompressorGraph, CompressesAboveTheThresholdAndPassesDryAtZeroMix) {
  std::vector<double> loud(4800);
  for (std::size_t i = 0; i < loud.size(); ++i)
    loud[i] = 0.5 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 48000);
  Settings plain = kSerial;
  plain.color = 0;
  CompressorGraph graph;
  configure(graph, plain, 48000);
  const auto out = render(graph, loud, {256});
  // -9 dB of power, 11 dB over a -20 dB threshold, at 4:1 with 3 dB makeup.
  const double gain_db = 20 * std::log10(std::abs(out[4000] / loud[4000]));
  EXPECT_NEAR(gain_db, 3 - 0.75 * 10.97, 0.1);

  Settings dry = kSerial;
  dry.dry_wet = 0;
  CompressorGraph bypass;
  configure(bypass, dry, 48000);
  EXPECT_EQ(render(bypass, loud, {256}), loud);
}

// The times are time constants: after a unit step, a one-pole response has
// covered 1 - 1/e of it once the stated time has passed. `response` holds the
// samples from the step on; the count of samples until it has, or -1.
double samples_to_cover(const double* response, std::int64_t frames, double from, double to) {
  const double target = from + (to - from) * (1 - std::exp(-1.0));
  for (std::int64_t i = 0; i < frames; ++i)
    if (to > from ? response[i] >= target : response[i] <= target)
      return static_cast<double>(i + 1);
  return -1;
}

TEST(CompressorGraph, PowerAttackAndReleaseReachTheirTimeConstantWithinOneSample) {
  struct Case {
    int rate;
    double ms;
  };
  const Case cases[] = {{8000, 100}, {22050, 2.5}, {44100, 10},
                        {48000, 1},  {96000, 0.1}, {192000, 33}};
  constexpr double kInstant = 1e-9;  // ms: a factor of 0, the response follows at once
  for (const Case& c : cases) {
    const double stated = c.ms * c.rate / 1000;  // samples
    const auto frames = static_cast<std::int64_t>(stated) + 3;
    // Given with the rate, or afterwards as a parameter change.
    for (const bool as_parameter : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms"
                                      << (as_parameter ? ", as a parameter" : ""));
      const auto times = [&](CompressorGraph& graph, double power, double attack, double release) {
        if (!as_parameter) return void(graph.set_rate(c.rate, power, attack, release));
        graph.set_rate(c.rate, 50, 50, 50);
        graph.apply(kPower, power, c.rate);
        graph.apply(kAttack, attack, c.rate);
        graph.apply(kRelease, release, c.rate);
      };
      std::vector<double> out(static_cast<std::size_t>(frames));
      const std::vector<double> ones(static_cast<std::size_t>(frames), 1.0);

      // Power: the estimate of x^2 after x steps from 0 to 1.
      CompressorGraph power;
      times(power, c.ms, kInstant, kInstant);
      power.process(ones.data(), out.data(), frames);
      EXPECT_NEAR(samples_to_cover(power.power_filter.get_output_buffer(0), frames, 0, 1), stated,
                  1)
          << "power";

      // Attack: the envelope rising after the level steps up.
      CompressorGraph attack;
      times(attack, 0, c.ms, kInstant);
      attack.process(ones.data(), out.data(), frames);
      EXPECT_NEAR(samples_to_cover(attack.attack_release_filter.get_output_buffer(0), frames, 0, 1),
                  stated, 1)
          << "attack";

      // Release: the envelope falling after the level steps down from 1.
      CompressorGraph release;
      times(release, 0, kInstant, c.ms);
      std::vector<double> step_down(static_cast<std::size_t>(frames) + 1, 0.0);
      step_down[0] = 1.0;
      std::vector<double> scratch(step_down.size());
      release.process(step_down.data(), scratch.data(), frames + 1);
      const double* envelope = release.attack_release_filter.get_output_buffer(0);
      EXPECT_EQ(envelope[0], 1.0);
      EXPECT_NEAR(samples_to_cover(envelope + 1, frames, 1, 0), stated, 1) << "release";
    }
  }
}

TEST(CompressorGraph, RateChangesOnlyWhenTheRateDiffers) {
  CompressorGraph graph;
  EXPECT_TRUE(graph.set_rate(48000, 10, 10, 10));
  EXPECT_EQ(graph.rate(), 48000);
  const double memory = graph.power_filter.get_memory();
  const double attack = graph.attack_release_filter.get_attack();
  EXPECT_FALSE(graph.set_rate(48000, 50, 50, 50));
  EXPECT_EQ(graph.power_filter.get_memory(), memory);
  EXPECT_EQ(graph.attack_release_filter.get_attack(), attack);
  graph.apply(kPower, 0, 48000);
  EXPECT_EQ(graph.power_filter.get_memory(), 0.0);
  // A rate so high that the factor would round to 1 keeps it just below 1.
  graph.apply(kPower, 100, 1e300);
  EXPECT_EQ(graph.power_filter.get_memory(), std::nextafter(1.0, 0.0));
}

// Offline, Slope drawn as a line (a new value every block), then left alone:
// while it moves and until it was still for a span, every block computes the
// exact curve; the block that ends the span and all after it read the table.
// Two renders give the same samples, whatever the workers' timing.
TEST(CompressorGraph, AutomatedOfflineRendersComputeTheCurveWhileItMovesThenReadTheTable) {
  constexpr int kRate = 48000;
  constexpr std::int64_t kBlock = 256;
  static constexpr int kLastMove = 40;  // Slope moves before blocks 1 to 40
  constexpr int kFirstTableBlock =
      kLastMove + static_cast<int>(GainColoredCompressorFilter<double>::kStillSpan / kBlock);
  const auto in = drum_like(80 * kBlock, 5);
  auto slope_at = [](int block) { return 2 + 0.05 * std::min(block, kLastMove); };

  std::vector<double> renders[2];
  for (auto& out : renders) {
    CompressorGraph graph;
    configure(graph, kSerial, kRate);
    graph.gain_compressor_filter.set_waits_for_tables(true);
    out.resize(in.size());
    for (int block = 0; block * kBlock < static_cast<std::int64_t>(in.size()); ++block) {
      if (block >= 1) graph.apply(kSlope, slope_at(block), kRate);
      graph.process(in.data() + block * kBlock, out.data() + block * kBlock, kBlock);
    }
  }
  EXPECT_EQ(renders[0], renders[1]);

  // The model: the same side chain, and the curve of each block's Slope,
  // exact or at the table's grid point at or below the level. The factors are
  // the graph's own: off the grid, a last bit of a threshold the compiler
  // folded differently from the library's pow would show.
  CompressorGraph settings_of;
  configure(settings_of, kSerial, kRate);
  const double m = settings_of.power_filter.get_memory();
  const double attack = settings_of.attack_release_filter.get_attack(),
               release = settings_of.attack_release_filter.get_release();
  const double threshold_reciprocal = settings_of.gain_compressor_filter.get_threshold_reciprocal();
  const double makeup = settings_of.volume_filter.get_volume();
  GainColoredCompressorFilter<double> curve(1, 16, 4);
  curve.set_softness(settings_of.gain_compressor_filter.get_softness());
  curve.set_color(kSerial.color);
  curve.set_quality(kSerial.quality);
  double power = 0, envelope = 0;
  std::size_t mismatches = 0;
  for (std::size_t j = 0; j < in.size(); ++j) {
    const int block = static_cast<int>(static_cast<std::int64_t>(j) / kBlock);
    curve.set_ratio(block == 0 ? kSerial.slope : slope_at(block));
    const double x = in[j];
    power = ((1 - m) * x) * x + m * power;
    const double c = power < envelope ? release : attack;
    envelope = (1 - c) * power + c * envelope;
    const double u = envelope * threshold_reciprocal;
    const bool table = block == 0 || block >= kFirstTableBlock;
    const double gain =
        curve.compute_gain(table ? std::min(std::floor(u * 64) / 64, 4095.984375) : u);
    const double expected = ((gain * x) * makeup) * kSerial.dry_wet + x * (1 - kSerial.dry_wet);
    mismatches += renders[0][j] != expected;
  }
  EXPECT_EQ(mismatches, 0u);
}
