// The linked stereo graph against the mono graph and against what linking
// means: one detector for both channels, one gain for both, and a sidechain
// that takes over detection only when asked to.
#include "plugin/CompressorGraph.h"
#include "plugin/StereoCompressorGraph.h"

#include "GraphSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

using namespace Ovrin;
using OvrinTest::drum_like;

namespace {
using Values = std::array<double, kParameterCount>;

// Power, attack, release, threshold, slope, softness, color, quality, makeup, dry/wet.
const Values kSerial{10, 10, 10, -20, 4, 0, 0.1, 0.01, 3, 1};
const Values kParallel{0, 1, 100, -30, 8, -4, -0.3, 0.2, 12, 0.5};
constexpr int kRate = 48000;

template <typename Graph>
void configure(Graph& graph, const Values& v) {
  graph.set_rate(kRate, v[kPower], v[kAttack], v[kRelease]);
  for (std::int32_t i = 0; i < kParameterCount; ++i)
    graph.apply(i, v[static_cast<std::size_t>(i)], kRate);
  graph.gain_compressor_filter.make_table_ready();
}

// What a host's 32-bit buffers carry once widened: every sample a float.
std::vector<double> as_floats(std::vector<double> x) {
  for (double& s : x) s = static_cast<double>(static_cast<float>(s));
  return x;
}

std::vector<double> sine(std::size_t n, double amplitude, double hz = 1000) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
  return x;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
    return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
  });
}

// Moves every non-curve parameter each block and a curve parameter now and
// then (waiting for its table, so that both graphs read the same gains).
template <typename Graph>
void automate(Graph& graph, int block, bool moving) {
  if (!moving) return;
  const double phase = static_cast<double>(block % 40) / 40.0;
  graph.apply(kPower, 100 * phase, kRate);
  graph.apply(kAttack, 1 + 30 * phase, kRate);
  graph.apply(kRelease, 80 - 60 * phase, kRate);
  graph.apply(kThreshold, -35 * phase, kRate);
  graph.apply(kMakeupGain, 10 * phase, kRate);
  graph.apply(kDryWet, 1 - phase, kRate);
  if (block % 16 == 5) {
    graph.apply(kSlope, 2 + 20 * phase, kRate);
    graph.apply(kColor, phase - 0.5, kRate);
    graph.gain_compressor_filter.make_table_ready();
  }
}

struct StereoOut {
  std::vector<double> left, right;
  // The level the gain computer saw: its table hides small differences in
  // it, which the next rebuild's direct evaluation would not.
  std::vector<double> envelope;
};

void append_block(std::vector<double>& trace, const double* block, std::int64_t n) {
  trace.insert(trace.end(), block, block + n);
}

// Runs both channels through `graph` in irregular blocks. `key` (1 or 2
// channels, or none) is given as the sidechain. In place, the outputs are
// the input arrays themselves.
struct Feed {
  // The sidechain's channels (one or two), or none.
  std::vector<const std::vector<double>*> key;
  // The outputs are the input arrays themselves.
  bool in_place = false;
  // Block by block, detection moves between the stereo sidechain, its left
  // channel alone and the main input.
  bool switching = false;
};

StereoOut render(StereoCompressorGraph& graph, const std::vector<double>& left,
                 const std::vector<double>& right, bool moving, const Feed& feed = {}) {
  const bool in_place = feed.in_place;
  static const std::int64_t blocks[] = {1, 7, 256, 64, 100, 3, 1024, 13};
  StereoOut out{left, right, {}};
  if (!in_place) {
    std::fill(out.left.begin(), out.left.end(), -99.0);
    std::fill(out.right.begin(), out.right.end(), -99.0);
  }
  std::size_t at = 0;
  for (int b = 0; at < left.size(); ++b) {
    const auto n =
        std::min<std::int64_t>(blocks[b % 8], static_cast<std::int64_t>(left.size() - at));
    automate(graph, b, moving);
    const double* main[] = {in_place ? out.left.data() + at : left.data() + at,
                            in_place ? out.right.data() + at : right.data() + at};
    double* output[] = {out.left.data() + at, out.right.data() + at};
    const double* sidechain[2] = {};
    for (std::size_t c = 0; c < feed.key.size(); ++c) sidechain[c] = feed.key[c]->data() + at;
    auto channels = static_cast<std::int32_t>(feed.key.size());
    if (feed.switching) {
      graph.apply(kSidechain, b % 3 == 2 ? 0 : 1, kRate);
      channels = b % 3 == 1 ? 1 : channels;
    }
    graph.process(main, output, n, feed.key.empty() ? nullptr : sidechain, channels);
    append_block(out.envelope, graph.attack_release_filter.get_output_buffer(0), n);
    at += static_cast<std::size_t>(n);
  }
  return out;
}

std::vector<double> render_mono(CompressorGraph& graph, const std::vector<double>& in, bool moving,
                                std::vector<double>* envelope = nullptr) {
  static const std::int64_t blocks[] = {1, 7, 256, 64, 100, 3, 1024, 13};
  std::vector<double> out(in.size(), -99.0);
  std::size_t at = 0;
  for (int b = 0; at < in.size(); ++b) {
    const auto n = std::min<std::int64_t>(blocks[b % 8], static_cast<std::int64_t>(in.size() - at));
    automate(graph, b, moving);
    graph.process(in.data() + at, out.data() + at, n);
    if (envelope) append_block(*envelope, graph.attack_release_filter.get_output_buffer(0), n);
    at += static_cast<std::size_t>(n);
  }
  return out;
}
}  // namespace

TEST(StereoCompressorGraph, TheSameSignalOnBothChannelsGivesTheMonoOutputBitForBit) {
  // Also when the main signal comes back through the sidechain, stereo or
  // mono, when detection switches between them and the main input from block
  // to block, and when the outputs overwrite the inputs.
  struct Case {
    const char* name;
    std::vector<double> signal;
  };
  const Case signals[] = {{"64-bit", drum_like(30000, 21)},
                          {"32-bit", as_floats(drum_like(30000, 22))}};
  for (const Case& c : signals)
    for (const Values& settings : {kSerial, kParallel})
      for (const bool moving : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (moving ? ", settings moving" : ", static")
                                        << ", dry/wet " << settings[kDryWet]);
        CompressorGraph mono;
        configure(mono, settings);
        std::vector<double> envelope;
        const auto expected = render_mono(mono, c.signal, moving, &envelope);

        StereoCompressorGraph internal, in_place, stereo_key, mono_key, switching;
        for (StereoCompressorGraph* g : {&internal, &in_place, &stereo_key, &mono_key, &switching})
          configure(*g, settings);
        stereo_key.apply(kSidechain, 1, kRate);
        mono_key.apply(kSidechain, 1, kRate);
        const std::vector<double>& x = c.signal;
        const StereoOut outs[] = {
            render(internal, x, x, moving), render(in_place, x, x, moving, {{}, true}),
            render(stereo_key, x, x, moving, {{&x, &x}}), render(mono_key, x, x, moving, {{&x}}),
            render(switching, x, x, moving, {{&x, &x}, false, true})};
        for (const StereoOut& out : outs) {
          EXPECT_TRUE(same_bits(out.left, expected));
          EXPECT_TRUE(same_bits(out.right, expected));
          EXPECT_TRUE(same_bits(out.envelope, envelope));
        }
      }
}

TEST(StereoCompressorGraph, BothChannelsGetOneGainFromTheirMeanPower) {
  // A loud left and a right 60 dB down (a power of two below, so that every
  // product scales exactly): the right gets the left's gain, which a mono
  // compressor of its own would not give it.
  const auto left = sine(24000, 0.5);
  std::vector<double> right(left.size());
  for (std::size_t i = 0; i < left.size(); ++i) right[i] = left[i] * 0x1p-10;
  Values settings = kSerial;
  settings[kColor] = 0;
  StereoCompressorGraph graph;
  configure(graph, settings);
  const auto out = render(graph, left, right, false);
  for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(out.right[i], out.left[i] * 0x1p-10) << i;

  // The detector sees the mean power: 3 dB below the left's own. 0.5 peak is
  // -9 dB of power, so -12 dB: 8 dB over -20 dB at 4:1, and 3 dB makeup.
  const double gain_db = 20 * std::log10(std::abs(out.left[20000] / left[20000]));
  EXPECT_NEAR(gain_db, 3 - 0.75 * (-9.03 - 3.01 + 20), 0.1);

  // Alone, the quiet channel is far below the threshold: only the makeup.
  CompressorGraph alone;
  configure(alone, settings);
  const auto own = render_mono(alone, right, false);
  EXPECT_NEAR(20 * std::log10(std::abs(own[20000] / right[20000])), 3, 0.01);
}

TEST(StereoCompressorGraph, AnExternalSidechainAloneDecidesTheGain) {
  // A steady main signal below the threshold; the sidechain, loud or silent,
  // is what counts once "Sidechain" is External and the host gives one.
  Values settings = kSerial;
  settings[kColor] = 0;
  settings[kMakeupGain] = 0;
  const auto main = sine(24000, 0.05, 440);  // -29 dB of power, under -20 dB
  const auto loud = sine(24000, 0.9, 100);
  const std::vector<double> silent(main.size(), 0.0);
  const auto gain_db = [&](const StereoOut& out) {
    return 20 * std::log10(std::abs(out.left[20000] / main[20000]));
  };

  StereoCompressorGraph internal, unkeyed;
  configure(internal, settings);
  configure(unkeyed, settings);
  EXPECT_EQ(render(internal, main, main, false, {{&loud, &loud}}).left,
            render(unkeyed, main, main, false).left)
      << "Internal ignores the sidechain";

  struct Case {
    const char* name;
    std::vector<const std::vector<double>*> key;
  };
  const Case keyed[] = {{"stereo", {&loud, &silent}}, {"mono", {&loud}}};
  for (const Case& c : keyed) {
    SCOPED_TRACE(c.name);
    StereoCompressorGraph graph;
    configure(graph, settings);
    graph.apply(kSidechain, 1, kRate);
    const auto out = render(graph, main, main, false, {c.key});
    // Power of the key: the loud sine's (-1.8 dB), halved when the other
    // stereo channel is silent.
    const double key_db = 10 * std::log10(0.9 * 0.9 / 2) - (c.key.size() == 2 ? 3.01 : 0);
    EXPECT_NEAR(gain_db(out), -0.75 * (key_db + 20), 0.15);
    EXPECT_EQ(out.left, out.right);
  }

  StereoCompressorGraph quiet;
  configure(quiet, settings);
  quiet.apply(kSidechain, 1, kRate);
  EXPECT_EQ(render(quiet, main, main, false, {{&silent, &silent}}).left, main)
      << "a silent sidechain leaves the main signal alone";

  // External, but the host gives no sidechain: the main input detects.
  StereoCompressorGraph no_bus, reference;
  configure(no_bus, settings);
  configure(reference, settings);
  no_bus.apply(kSidechain, 1, kRate);
  EXPECT_EQ(render(no_bus, loud, loud, false).left, render(reference, loud, loud, false).left);
}

TEST(StereoCompressorGraph, TheMeterReadsTheStaticCurvesReductionForASteadySine) {
  struct Case {
    double amplitude, threshold_db, slope;
  };
  const Case cases[] = {{0.5, -20, 4}, {0.9, -30, 20}, {0.1, -10, 2}, {0.05, -10, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.amplitude << " at " << c.threshold_db << " dB, " << c.slope << ":1");
    // Long times keep the ripple of the squared sine out of the detector.
    Values settings{100, 100, 100, c.threshold_db, c.slope, -2, 0, 0.1, 6, 1};
    StereoCompressorGraph graph;
    configure(graph, settings);
    const auto x = sine(96000, c.amplitude);
    render(graph, x, x, false);
    const double u = c.amplitude * c.amplitude / 2 / std::pow(10.0, c.threshold_db / 10);
    const double expected =
        std::max(0.0, -20 * std::log10(graph.gain_compressor_filter.compute_gain(u)));
    EXPECT_NEAR(graph.meter().latest(), expected, 0.1);
  }
}

TEST(StereoCompressorGraph, AnEmptyBlockTouchesNothing) {
  StereoCompressorGraph graph;
  configure(graph, kSerial);
  const auto x = sine(4800, 0.5);
  render(graph, x, x, false);
  const float reading = graph.meter().latest();
  double left = 7, right = 8;
  const double* main[] = {&left, &right};
  double* output[] = {&left, &right};
  graph.process(main, output, 0);
  EXPECT_EQ(left, 7);
  EXPECT_EQ(right, 8);
  EXPECT_EQ(graph.meter().latest(), reading);
}
