// The compressor's filters, each driven through a small graph.
#include "TestFilters.h"
#include "filters/ApplyGainFilter.h"
#include "filters/AttackReleaseFilter.h"
#include "filters/DryWetFilter.h"
#include "filters/GainColoredCompressorFilter.h"
#include "filters/LinkedPowerFilter.h"
#include "filters/PowerFilter.h"
#include "filters/VolumeFilter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace OvrinTest;
using namespace Ovrin;

namespace {
// Feeds `filter` (one input port per source) from sources and records output 0.
// `blocks` lists the block lengths of consecutive passes.
std::vector<double> run(BaseFilter& filter, const std::vector<std::vector<double>>& inputs,
                        const std::vector<std::int64_t>& blocks) {
  // The sources sit behind unique_ptr so their addresses stay put while the vector grows. They and
  // the sink live only for this call, while the filter belongs to the caller, so each test hands a
  // given filter object to this function once.
  std::vector<std::unique_ptr<SequenceSource<>>> sources;
  for (const auto& input : inputs) sources.push_back(std::make_unique<SequenceSource<>>(input));
  // The sink has no history, so what it records is exactly the sum of the block lengths. A source
  // that runs out of samples plays zeros, so the lengths should add up to the input's size.
  Recorder sink(1, 0);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    set_rates(48000, *sources[i]);
    filter.set_input_rate(48000);
    filter.connect_input(static_cast<std::int32_t>(i), sources[i].get(), 0);
  }
  // The sink needs both rates although it has no outputs: Recorder works out its input frames as
  // input rate times frames divided by output rate, and equal rates make that the block length.
  set_rates(48000, filter, sink);
  sink.connect_input(0, &filter, 0);
  // Each call is one pass that pulls the whole chain. The filter keeps its state between passes,
  // which is what the block split tests rely on.
  for (std::int64_t length : blocks) sink.process(length);
  return sink.seen;
}

// The fixed seed makes equal arguments give equal samples within a build, so a test may call this
// again instead of keeping a copy. The distribution's exact values may differ between standard
// libraries, so expected values are computed from the noise, not written out.
std::vector<double> noise(std::size_t n, unsigned seed, double scale = 1.0) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-scale, scale);
  std::vector<double> v(n);
  for (double& x : v) x = uniform(generator);
  return v;
}

// Returns the message of a std::out_of_range. Another exception type passes through and fails the
// test, and a call that does not throw gives a text that matches none of the expected messages.
template <typename F>
std::string out_of_range_message(F&& f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "(no exception)";
}

// Takes an amplitude gain, hence the factor 20: a gain of 10 is 20 dB.
double db_of(double gain) { return 20 * std::log10(gain); }

// Noise with some samples whose squares lie far below the smallest normal
// number, where rounding is coarsest.
std::vector<double> with_tiny_squares(std::vector<double> v) {
  // With a scale of 0.5, a scaled sample is at most 5e-158 in magnitude and its square at most
  // 2.5e-315, while normal doubles end near 2.2e-308. Index 0 is among the scaled samples.
  for (std::size_t i = 0; i < v.size(); i += 97) v[i] *= 1e-157;
  return v;
}

// Comparing vectors with == would fail on equal NaNs and would accept -0.0 for 0.0. Comparing the
// bits does neither, so it also suits outputs that a NaN has run through.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  return true;
}
}  // namespace

TEST(PowerFilter, SquaresWithoutMemoryAndRisesTowardsThePowerWithIt) {
  PowerFilter<double> instantaneous(1);
  // Without a call to set_memory the output is the plain square, with nothing carried from sample
  // to sample.
  EXPECT_EQ(run(instantaneous, {{-0.5, 2.0}}, {2}), (std::vector<double>{0.25, 4.0}));

  PowerFilter<double> averaging(1);
  averaging.set_memory(0.5);
  // Each output is (1 - m) * x * x + m * previous, starting from 0. With m = 0.5 and x = 2 that is
  // 2, 2 + 1 = 3, 2 + 1.5 = 3.5 and 2 + 1.75 = 3.75, all exact in binary, so equality is a fair
  // check.
  EXPECT_EQ(run(averaging, {{2, 2, 2, 2}}, {4}), (std::vector<double>{2.0, 3.0, 3.5, 3.75}));
}

TEST(AttackReleaseFilter, AttacksAtOrAboveTheEnvelopeAndReleasesBelow) {
  AttackReleaseFilter<double> envelope(1);
  envelope.set_attack(0.5);
  envelope.set_release(0.9);
  // The attack factor weighs the old envelope while the input is above it: 0.5 * 1 + 0.5 * 0 =
  // 0.5, then 0.5 + 0.25 = 0.75. When the input falls to 0 the release factor takes over: 0.9 *
  // 0.75 = 0.675. The last value stays a product so that it rounds as the filter's own step does.
  EXPECT_EQ(run(envelope, {{1, 1, 0, 0}}, {4}),
            (std::vector<double>{0.5, 0.75, 0.675, 0.9 * 0.675}));

  AttackReleaseFilter<double> follower(1);
  follower.set_attack(0.0);
  follower.set_release(0.0);
  const auto x = noise(64, 1);
  // With both factors 0 nothing of the old envelope is left, so the output is the input itself,
  // negative samples included.
  EXPECT_EQ(run(follower, {x}, {64}), x);
}

TEST(RecursiveFilters, BlockSplitsDoNotChangeTheOutput) {
  const auto x = noise(3000, 2);
  // The lengths add up to 3000, the same as the single block they are compared with. In a block of
  // one sample the recursion has only the history saved from the pass before.
  const std::vector<std::int64_t> irregular = {1, 7, 256, 1000, 100, 1, 1635};
  auto make_power = [] {
    auto f = std::make_unique<PowerFilter<double>>(1);
    f->set_memory(0.99);
    return std::unique_ptr<BaseFilter>(std::move(f));
  };
  auto make_envelope = [] {
    auto f = std::make_unique<AttackReleaseFilter<double>>(1);
    f->set_attack(0.3);
    f->set_release(0.995);
    return std::unique_ptr<BaseFilter>(std::move(f));
  };
  using Factory = std::function<std::unique_ptr<BaseFilter>()>;
  // The two lambdas have different types, so both are wrapped in Factory to share one list.
  // Factories are used because each run needs a filter whose history is still at its start.
  for (const Factory& make : {Factory(make_power), Factory(make_envelope)}) {
    auto whole = make(), split = make();
    EXPECT_EQ(run(*whole, {x}, {3000}), run(*split, {x}, irregular));
  }
}

TEST(RecursiveFilters, ANonFiniteHistoryRestartsAtZeroWithTheNextBlock) {
  // A NaN or infinity poisons the rest of its block; the next block starts as
  // a fresh filter would, and a clean signal is never affected.
  const double nan = std::nan(""), inf = HUGE_VAL;
  // The bad sample is at index 1, inside the first block of three, so index 2 shows the poisoned
  // history and index 3 is the first sample after the restart.
  struct Case {
    const char* what;
    std::vector<double> input;
  };
  const Case cases[] = {{"NaN", {1, nan, 1, 2, 1, 1}},
                        {"+infinity", {1, inf, 1, 2, 1, 1}},
                        {"-infinity", {1, -inf, 1, 2, 1, 1}},
                        {"square overflows", {1, 1e200, 1, 2, 1, 1}}};
  const std::vector<std::int64_t> blocks = {3, 3};
  for (const Case& c : cases) {
    for (int which = 0; which < 2; ++which) {
      // 1e200 overflows only when squared. The envelope does not square its input, so its output
      // would stay finite and the check on out[2] below would not hold.
      if (which == 1 && c.input[1] == 1e200) continue;  // a finite level to the envelope
      SCOPED_TRACE(std::string(c.what) + (which ? " envelope" : " power"));
      auto make = [which]() -> std::unique_ptr<BaseFilter> {
        if (which == 0) {
          auto power = std::make_unique<PowerFilter<double>>(1);
          power->set_memory(0.5);
          return power;
        }
        auto envelope = std::make_unique<AttackReleaseFilter<double>>(1);
        envelope->set_attack(0.5);
        envelope->set_release(0.9);
        return envelope;
      };
      auto hit = make(), fresh = make();
      const auto out = run(*hit, {c.input}, blocks);
      EXPECT_FALSE(std::isfinite(out[2]));
      const auto expected = run(*fresh, {{2, 1, 1}}, {3});
      // For the power filter both sides are 2, 1.5 and 1.25: half of 4, then 0.5 + 1, then 0.5 +
      // 0.75. A history left at NaN or infinity would carry on into these samples and fail the
      // comparison.
      EXPECT_EQ(std::vector<double>(out.begin() + 3, out.end()), expected);
    }
  }
}

TEST(RecursiveFilters, AnEnvelopeThatComputesItsPowerEstimateGivesTheSeparateFiltersSamples) {
  // The envelope runs the estimate's loop inside its own when it is the first
  // to pull it in a pass. Its samples, and the estimate's as another consumer
  // reads them, must equal each filter run on its own, over block splits,
  // tiny squares and a NaN that restarts both histories.
  const std::vector<std::int64_t> blocks = {1, 7, 256, 1000, 100, 1, 1635};
  auto x = with_tiny_squares(noise(3000, 9, 0.5));
  // The blocks before it end at index 263, so the NaN falls in the block of 1000, which covers 264
  // to 1263. The history restarts at 1264, with two shorter boundaries still to come.
  x[300] = std::nan("");
  const auto y = noise(3000, 10, 0.5);
  for (const std::int32_t channels : {1, 2}) {
    const auto inputs = channels == 1 ? std::vector<std::vector<double>>{x}
                                      : std::vector<std::vector<double>>{x, y};
    // One channel uses the plain filter and two use the linked one. Both are handled through a
    // PowerFilter pointer, so the rest of the test is the same for either.
    auto make_power = [channels]() -> std::unique_ptr<PowerFilter<double>> {
      std::unique_ptr<PowerFilter<double>> power;
      if (channels == 1)
        power = std::make_unique<PowerFilter<double>>(1);
      else
        power = std::make_unique<LinkedPowerFilter<double>>(channels);
      power->set_memory(0.99);
      return power;
    };
    auto make_envelope = [] {
      auto envelope = std::make_unique<AttackReleaseFilter<double>>(1);
      envelope->set_attack(0.3);
      envelope->set_release(0.995);
      return envelope;
    };
    auto alone = make_power();
    const auto levels = run(*alone, inputs, blocks);
    auto envelope_alone = make_envelope();
    // The reference envelope reads the recorded levels from a source, not from a power filter, so
    // it has no estimate to compute itself. The replay keeps the NaN stretch and uses the same
    // blocks, so the envelope restarts where it does in the joined graph.
    const auto expected = run(*envelope_alone, {levels}, blocks);

    for (const bool envelope_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, envelope pulled "
                                      << (envelope_first ? "first" : "second"));
      std::vector<std::unique_ptr<SequenceSource<>>> sources;
      auto power = make_power();
      auto envelope = make_envelope();
      // The two readers record what reaches them and pass it on. The sink joins them, so one
      // process call pulls both branches in the same pass, and the power filter has two consumers.
      Recorder level_reader(1, 1), envelope_reader(1, 1), sink(2, 0);
      set_rates(48000, *power, *envelope, level_reader, envelope_reader, sink);
      for (std::int32_t c = 0; c < channels; ++c) {
        sources.push_back(std::make_unique<SequenceSource<>>(inputs[static_cast<std::size_t>(c)]));
        set_rates(48000, *sources.back());
        power->connect_input(c, sources.back().get(), 0);
      }
      envelope->connect_input(0, power.get(), 0);
      level_reader.connect_input(0, power.get(), 0);
      envelope_reader.connect_input(0, envelope.get(), 0);
      // The branch on the sink's port 0 is the one pulled first. Swapping the ports covers both
      // cases: the envelope computing the estimate itself, and the envelope finding it already
      // computed for the level reader.
      sink.connect_input(envelope_first ? 0 : 1, &envelope_reader, 0);
      sink.connect_input(envelope_first ? 1 : 0, &level_reader, 0);
      for (const std::int64_t length : blocks) sink.process(length);
      // Compared by bits because both recordings contain NaNs, which == would report as different.
      EXPECT_TRUE(same_bits(envelope_reader.seen, expected));
      EXPECT_TRUE(same_bits(level_reader.seen, levels));
    }
  }
}

TEST(PowerFilter, PortsAreIndependent) {
  PowerFilter<double> power(2);
  power.set_memory(0.9);
  SequenceSource<> a(noise(16, 3)), b(noise(16, 4));
  Recorder sink(2, 0), alone_sink(1, 0);
  power.connect_input(0, &a, 0);
  power.connect_input(1, &b, 0);
  // The ports are crossed because Recorder keeps only the samples of its input 0. What it records
  // is therefore the filter's port 1, fed by b, which is compared below with a one-port filter
  // given the same noise.
  sink.connect_input(0, &power, 1);
  sink.connect_input(1, &power, 0);
  set_rates(100, a, b, power, sink);
  sink.process(16);

  PowerFilter<double> alone(1);
  alone.set_memory(0.9);
  EXPECT_EQ(sink.seen, run(alone, {noise(16, 4)}, {16}));
}

TEST(FilterSettings, RejectedValuesThrowTheirMessageAndKeepThePreviousValue) {
  PowerFilter<double> power(1);
  AttackReleaseFilter<double> envelope(1);
  GainColoredCompressorFilter<double> gain(1, 16, 4);
  DryWetFilter<double> mix(1);
  // Gives these settings a known value first, so that a rejected call has something definite to
  // preserve. The compressor gain is left at its defaults.
  power.set_memory(0.25);
  envelope.set_attack(0.25);
  envelope.set_release(0.25);
  mix.set_dry_wet(0.25);

  // A call that must throw, the exact text it must throw, and a getter for the setting it must
  // leave alone.
  struct Case {
    std::function<void()> call;
    const char* message;
    std::function<double()> value;
  };
  // The cases run in order on the same four objects. The threshold can be read only through its
  // reciprocal, so its getter inverts that; both readings go through the same division and can be
  // compared exactly.
  const Case cases[] = {
      {[&] { power.set_memory(1.0); },
       "Memory factor must be a positive value less than 1 (so that it doesn't diverge)",
       [&] { return power.get_memory(); }},
      {[&] { power.set_memory(-0.1); },
       "Memory factor must be a positive value less than 1 (so that it doesn't diverge)",
       [&] { return power.get_memory(); }},
      {[&] { envelope.set_attack(-0.01); }, "Attack factor must be positive value",
       [&] { return envelope.get_attack(); }},
      {[&] { envelope.set_attack(1.01); }, "Attack factor must be less than 1",
       [&] { return envelope.get_attack(); }},
      {[&] { envelope.set_release(-1); }, "Release factor must be positive value",
       [&] { return envelope.get_release(); }},
      {[&] { envelope.set_release(1.5); }, "Release factor must be less than 1",
       [&] { return envelope.get_release(); }},
      {[&] { mix.set_dry_wet(1.01); }, "Dry/wet must be a value between 0 and 1",
       [&] { return mix.get_dry_wet(); }},
      {[&] { mix.set_dry_wet(-0.01); }, "Dry/wet must be a value between 0 and 1",
       [&] { return mix.get_dry_wet(); }},
      {[&] { gain.set_threshold(0); }, "Threshold factor must be strictly positive value",
       [&] { return 1 / gain.get_threshold_reciprocal(); }},
      {[&] { gain.set_ratio(-2); }, "Ratio factor must be higher than 0",
       [&] { return gain.get_ratio(); }},
      {[&] { gain.set_softness(-1.0); }, "Softness factor must be strictly positive value",
       [&] { return gain.get_softness(); }},
      {[&] { gain.set_quality(0.0); }, "Quality factor must be a strictly positive value",
       [&] { return gain.get_quality(); }},
  };
  for (const Case& c : cases) {
    const double before = c.value();
    EXPECT_EQ(out_of_range_message(c.call), c.message);
    EXPECT_EQ(c.value(), before) << c.message;
  }
  EXPECT_TRUE(gain.uses_table());  // a rejected curve setting keeps the table in use
}

TEST(FilterSettings, BoundaryValuesAreAccepted) {
  PowerFilter<double> power(1);
  AttackReleaseFilter<double> envelope(1);
  DryWetFilter<double> mix(1);
  // Zero is the only end of the range tried for the memory factor, since 1 is rejected. The
  // attack, release and dry/wet settings accept both ends.
  EXPECT_NO_THROW(power.set_memory(0.0));
  for (double f : {0.0, 1.0}) {
    EXPECT_NO_THROW(envelope.set_attack(f));
    EXPECT_NO_THROW(envelope.set_release(f));
    EXPECT_NO_THROW(mix.set_dry_wet(f));
  }
}

TEST(ColoredCurve, MatchesTheKneeCompressionAndColorFigures) {
  GainColoredCompressorFilter<double> curve(1, 16, 4);
  // Here u is the level as a power relative to the threshold, so u = 10 is 10 dB above it, while
  // the gain is an amplitude.
  auto db_at = [&](double u) { return db_of(curve.compute_gain(u)); };

  curve.set_ratio(4);
  curve.make_table_ready();
  // Ratio 4 takes away 1 - 1/4 of the excess: 10 dB loses 7.5 and 20 dB loses 15. The small knee
  // shifts these by a few millionths of a dB, within the tolerance.
  EXPECT_NEAR(db_at(10), -7.5, 1e-5);
  EXPECT_NEAR(db_at(100), -15.0, 1e-5);
  EXPECT_NEAR(db_at(1), -3.75e-3, 1e-5);
  EXPECT_NEAR(curve.compute_gain(0.1), 1.0, 1e-6);
  // Kept from before the color is set, so that the next checks measure only what the color adds.
  const double plain1 = curve.compute_gain(1), plain10 = curve.compute_gain(10);

  curve.set_color(0.5);
  curve.set_quality(0.1);
  EXPECT_NEAR(curve.compute_gain(1) - plain1, 0.5, 1e-12);
  // The color is added in full at the threshold and falls off away from it. The exponent 10 agrees
  // with quality times the squared level in dB: 0.1 * 10 * 10.
  EXPECT_NEAR(curve.compute_gain(10) - plain10, 0.5 * std::exp(-10.0), 1e-12);
  EXPECT_NEAR(curve.compute_gain(1e-9), 1.0, 1e-6);
  // Zero has no level in dB, and its gain is exactly 1 with no color added.
  EXPECT_EQ(curve.compute_gain(0), 1.0);

  curve.set_ratio(2);
  curve.set_softness(100);
  curve.set_color(0);
  // At the threshold only the knee acts. The figure agrees with half the square root of the
  // softness times 1 - 1/ratio: 10 / 2 * 0.5 = 2.5 dB of reduction.
  EXPECT_NEAR(db_at(1), -2.5, 1e-9);

  curve.set_ratio(0.5);
  curve.set_softness(0.0001);
  // A ratio below 1 expands: 1 - 1/0.5 is -1, so a level 10 dB above the threshold is raised by
  // another 10 dB.
  EXPECT_NEAR(db_at(10), 10.0, 1e-5);
}

TEST(ColoredCurve, DefaultQualityAddsTheWholeColorAboveZero) {
  GainColoredCompressorFilter<double> curve(1, 16, 4);
  for (double entry : curve.get_gain_table()) EXPECT_EQ(entry, 1.0);  // ratio 1, no color
  curve.set_color(0.5);
  // Must follow set_color, because entry 1 is read straight from the table below and has to belong
  // to the new curve.
  curve.make_table_ready();
  EXPECT_EQ(curve.get_gain_table()[1], 1.5);
  // Unlike with the quality of 0.1 in the test above, the color does not fade even at 1e-9. Only a
  // level of exactly 0 is left without it.
  EXPECT_EQ(curve.compute_gain(1e-9), 1.5);
  EXPECT_EQ(curve.compute_gain(0), 1.0);
}

TEST(GainTable, TableModePicksTheGridPointAtOrBelowTheLevel) {
  // The compressor's table: 2^18 entries, 64 per unit of u, threshold 0.5.
  GainColoredCompressorFilter<double> gain(1, 262144, 64);
  // A ratio and a color away from the defaults make the curve vary with the level, so that reading
  // a wrong entry gives a wrong gain.
  gain.set_ratio(4);
  gain.set_color(0.25);
  gain.set_quality(0.05);
  gain.make_table_ready();
  // The threshold may change after the table is ready: the table is laid out in u, the level
  // divided by the threshold, so only the lookup is scaled.
  gain.set_threshold(0.5);
  const auto& table = gain.get_gain_table();
  const double nan = std::nan(""), inf = HUGE_VAL;

  struct Case {
    double level;
    std::size_t entry;
  };
  // The entry is level / 0.5 * 64 with the fraction cut off. The threshold gives 64 and 0.5 / 64 *
  // 1.5 gives 1.5, so entry 1. 0.5 * 4096 gives 262144, one past the end, and takes the last
  // entry, as do NaN, the infinities and negatives that reach -1 or below.
  const Case cases[] = {
      {0.0, 0},
      {0.5 / 64 * 0.999, 0},  // below threshold / 64
      {-0.5 / 64 * 0.5, 0},   // small negative: truncates to 0
      {0.5 / 64 * 1.5, 1},
      {0.5, 64},             // the threshold
      {0.5 * 4096, 262143},  // the end of the table and beyond
      {0.5 * 1e6, 262143},
      {-0.5 / 64, 262143},  // negative of magnitude >= threshold / 64
      {nan, 262143},
      {inf, 262143},
      {-inf, 262143},
      {1e300, 262143},  // far outside the 32-bit range
  };
  // The cases over and over, in blocks long and short, so that every case
  // also lands at the start and the end of a block and of the pieces a long
  // block is looked up in.
  constexpr std::size_t kCount = std::size(cases);
  std::vector<double> levels;
  // Twelve cases repeated 61 times make 732 levels, which is also the sum of the block lengths in
  // the run below. Adding a case means changing those lengths, or the size check fails.
  for (std::size_t i = 0; i < 61 * kCount; ++i) levels.push_back(cases[i % kCount].level);
  const auto out = run(gain, {levels}, {5, 300, 1, 127, 129, 170});
  ASSERT_EQ(out.size(), levels.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i], table[cases[i % kCount].entry]) << "level " << levels[i] << " at " << i;
  // The last entry holds the curve at its own grid point, 262143 / 64 = 4095.984375, and not some
  // limit value for the levels beyond it.
  EXPECT_EQ(table[262143], gain.compute_gain(4095.984375));
}

TEST(GainTable, TheDefaultCurveIsOneAtEveryLevelWithoutAWholeTable) {
  // Ratio 1 without color: the table's gain is 1 for every level, also those
  // beyond it and NaN, and one entry stands for all.
  GainColoredCompressorFilter<double> gain(1, 262144, 64);
  gain.set_threshold(0.5);
  const std::vector<double> levels = {0.0,  1e-3,  0.5,          7.5,      1e6,      -1.0,
                                      -0.0, 1e300, std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (double y : run(gain, {levels}, {static_cast<std::int64_t>(levels.size())}))
    EXPECT_EQ(y, 1.0);
  // Checked after the run, so it also shows that processing did not build the full table.
  EXPECT_EQ(gain.get_gain_table().size(), 1u);
}

TEST(MixFilters, ApplyGainVolumeAndDryWetFollowTheirFormulas) {
  const std::vector<double> signal = {0.5, -0.25, 1.0};
  {
    ApplyGainFilter<double> apply(1);
    // Port 0 carries the gain and port 1 the signal: 0 * 0.5, 1 * -0.25 and -1 * 1.
    EXPECT_EQ(run(apply, {{0, 1, -1}, signal}, {3}), (std::vector<double>{0.0, -0.25, -1.0}));
  }
  {
    struct Case {
      double db, volume;
    };
    // The volume is 10^(dB / 20), so 20 dB is a factor of 10. The -6 dB case is written as the
    // same power rather than a rounded decimal because the comparison is exact.
    for (const Case& c : {Case{0, 1.0}, Case{-6, std::pow(10.0, -6.0 / 20)}, Case{20, 10.0}}) {
      VolumeFilter<double> volume(1);
      volume.set_volume_db(c.db);
      EXPECT_EQ(volume.get_volume(), c.volume);
      EXPECT_EQ(run(volume, {signal}, {3}),
                (std::vector<double>{0.5 * c.volume, -0.25 * c.volume, c.volume}));
    }
  }
  {
    const std::vector<double> wet = {1, 2, 3}, dry = {-4, 8, 0};
    for (double f : {1.0, 0.0, 0.25}) {
      DryWetFilter<double> mix(1);
      mix.set_dry_wet(f);
      const auto out = run(mix, {wet, dry}, {3});
      // The first input is the wet one. At 0.25 the first sample is 1 * 0.25 + -4 * 0.75 = -2.75.
      // The inputs and factors are exact in binary, so no tolerance is needed.
      for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], wet[i] * f + dry[i] * (1 - f)) << f;
      if (f == 1.0) {
        EXPECT_EQ(out, wet);
      }
      if (f == 0.0) {
        EXPECT_EQ(out, dry);
      }
    }
  }
}

TEST(LinkedPowerFilter, EqualChannelsGiveTheSingleChannelEstimateBitForBit) {
  // The tiny squares show whether the mean is rounded too early. If a square is 3 of the smallest
  // steps a double has, halving each channel first gives 2 + 2 = 4 steps, while adding first gives
  // 6 / 2 = 3, as for one channel.
  const auto x = with_tiny_squares(noise(2000, 5, 0.5));
  const std::vector<std::int64_t> blocks{1, 300, 7, 1000, 692};
  for (const double memory : {0.0, 0.5, 0.9979188}) {
    SCOPED_TRACE(memory);
    PowerFilter<double> mono(1);
    mono.set_memory(memory);
    const auto expected = run(mono, {x}, blocks);
    for (const std::int32_t channels : {1, 2}) {
      LinkedPowerFilter<double> linked(channels);
      linked.set_memory(memory);
      EXPECT_TRUE(
          same_bits(run(linked, std::vector<std::vector<double>>(channels, x), blocks), expected))
          << channels << " channels";
    }
  }
}

TEST(LinkedPowerFilter, FollowsTheMeanOfTheSquaresAcrossBlocks) {
  const auto a = with_tiny_squares(noise(1500, 6)), b = noise(1500, 7), c = noise(1500, 8);
  const double m = 0.95;
  for (const std::int32_t channels : {2, 3}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    std::vector<std::vector<double>> inputs{a, b, c};
    // Keeps the first `channels` inputs, so the run with two channels leaves out c.
    inputs.resize(static_cast<std::size_t>(channels));
    LinkedPowerFilter<double> linked(channels);
    linked.set_memory(m);
    const auto out = run(linked, inputs, {500, 1, 999});
    double y = 0;
    for (std::size_t j = 0; j < out.size(); ++j) {
      double mean = 0;
      for (const auto& x : inputs) mean += x[j] * x[j] / channels;
      // The same recursion as the single-channel filter, applied to the mean and carried straight
      // through the block boundaries at 500 and 501. The reference divides each square before
      // adding, so its rounding may differ and a small tolerance is allowed.
      y = (1 - m) * mean + m * y;
      ASSERT_NEAR(out[j], y, 1e-15) << j;
    }
  }
  // A loud channel beside a silent one: half its power.
  LinkedPowerFilter<double> half(2);
  // With the default memory each output is the mean alone: 0.25 / 2 = 0.125 and 4 / 2 = 2.
  EXPECT_EQ(run(half, {{0.5, -2}, {0, 0}}, {2}), (std::vector<double>{0.125, 2}));
}

TEST(LinkedPowerFilter, ANonFiniteHistoryRestartsAtZeroWithTheNextBlock) {
  LinkedPowerFilter<double> hit(2), fresh(2);
  hit.set_memory(0.5);
  fresh.set_memory(0.5);
  // A NaN in one channel is enough to spoil the shared estimate for the rest of the block. The
  // second block then gives 2 and 1.5, as the fresh filter does: half of the mean 4, then 0.5 + 1.
  const auto out = run(hit, {{1, std::nan(""), 1, 2, 1}, {1, 1, 1, 2, 1}}, {3, 2});
  EXPECT_FALSE(std::isfinite(out[2]));
  EXPECT_EQ(std::vector<double>(out.begin() + 3, out.end()), run(fresh, {{2, 1}, {2, 1}}, {2}));
}
