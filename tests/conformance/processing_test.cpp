// Processing as hosts drive it: both sample sizes at every common and two odd
// rates, random block lengths, a separate audio thread, flushes, silence,
// automation of everything, and a user interface changing values meanwhile.
#include "Conformance.h"

#include <atomic>
#include <random>
#include <thread>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
class ConformanceProcessing : public ModuleConformance {};

template <typename Sample>
void every_rate(const ModuleVariant& variant, vst3::int32 sample_size) {
  const double rates[] = {22050,  32000,  44100,  48000,  88200,     96000,
                          176400, 192000, 352800, 384000, 1234.5678, 1234567.8};
  const auto in = test_planes<Sample>(variant, 8192, 11);
  auto p = make_instance(variant.module());
  for (double rate : rates) {
    SCOPED_TRACE(rate);
    p->start({rate, 1024, sample_size});
    // Fast settings, so that every stage of the side chain moves at any rate.
    for (vst3::ParamID id : {0u, 1u, 2u}) p->input_changes().add(id, 0, 0.05);
    p->input_changes().add(3, 0, 0.5);
    const auto out = render_planes(*p, in, {1024, 0, 333, 1});
    EXPECT_EQ(abnormal_samples(out), 0u);
    for (std::size_t c = 0; c < in.size(); ++c) EXPECT_NE(out[c], in[c]) << c;  // it compresses
    p->stop();
  }
}
}  // namespace

OVRIN_CONFORMANCE_SUITE(ConformanceProcessing);

TEST_P(ConformanceProcessing, SixtyFourBitAtEveryRate) {
  every_rate<double>(variant(), vst3::kSample64);
}
TEST_P(ConformanceProcessing, ThirtyTwoBitAtEveryRate) {
  every_rate<float>(variant(), vst3::kSample32);
}

TEST_P(ConformanceProcessing, RandomBlockLengthsUpTo8192WithFlushesBetween) {
  // The module's output does not depend on how the host cuts the signal, and
  // flushes without buffers in between change nothing.
  const auto in = test_planes<double>(variant(), 200000, 12);
  auto whole = instance(), cut = instance();
  // Both must read their curve tables, not the direct evaluation used live
  // while the tables are rebuilt after initialisation: offline, the first
  // block waits for them.
  whole->start({48000, 8192, vst3::kSample64, vst3::kOffline});
  cut->start({48000, 8192, vst3::kSample64, vst3::kOffline});
  const auto expected = render_planes(*whole, in, {8192});
  std::mt19937 random(3);
  std::uniform_int_distribution<vst3::int32> length(0, 8192);
  auto out = silent_planes<double>(variant(), in[0].size());
  for (std::size_t at = 0; at < in[0].size();) {
    const auto frames =
        std::min<vst3::int32>(length(random), static_cast<vst3::int32>(in[0].size() - at));
    ASSERT_EQ(process_planes(*cut, in, out, at, frames), vst3::kResultOk);
    if (frames % 3 == 0) {
      ASSERT_EQ(cut->flush_parameters(), vst3::kResultOk);
    }
    at += static_cast<std::size_t>(frames);
  }
  EXPECT_EQ(out, expected);
}

TEST_P(ConformanceProcessing, NineThousandNineHundredNinetyNineCallsFromAnAudioThread) {
  auto p = instance();
  p->start({44100, 512, vst3::kSample32});
  const auto in = test_planes<float>(variant(), 512, 13);
  std::size_t abnormal = 0, failed = 0;
  std::thread audio([&] {
    auto out = silent_planes<float>(variant(), 512);
    for (int call = 0; call < 9999; ++call) {
      const auto frames = static_cast<vst3::int32>(1 + (call * 37) % 512);
      failed += process_planes(*p, in, out, 0, frames) != vst3::kResultOk;
      abnormal += abnormal_samples(out, 0, static_cast<std::size_t>(frames));
    }
  });
  audio.join();
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(abnormal, 0u);
}

TEST_P(ConformanceProcessing, FlushesWithNothingButTheRequiredFields) {
  // A flush may come with null buses, null changes, null events and no
  // context, before and between audio blocks.
  auto p = instance();
  p->start({48000, 256, vst3::kSample64});
  vst3::ProcessData bare{};
  bare.symbolicSampleSize = vst3::kSample64;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p->processor()->process(bare), vst3::kResultOk);
  bare.numInputs = variant().input_buses();  // counts without arrays
  bare.numOutputs = 1;
  EXPECT_EQ(p->processor()->process(bare), vst3::kResultOk);
  bare.numSamples = 64;  // frames without arrays: no audio to touch
  EXPECT_EQ(p->processor()->process(bare), vst3::kResultOk);
  Block<double> block(variant(), 256);
  block.fill_constant(0.25);
  ASSERT_EQ(block.run(*p->processor(), 256), vst3::kResultOk);
  EXPECT_EQ(block.abnormal_outputs(256), 0u);
}

TEST_P(ConformanceProcessing, TwentySecondsOfSilenceGiveSilence) {
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    auto p = instance();
    p->start({48000, 480, size});
    for (vst3::ParamID id = 0; id < variant().own_parameters; ++id)
      p->input_changes().add(id, 0, 0.7);
    const auto all_zero = [](const auto& planes) {
      for (const auto& plane : planes)
        for (auto y : plane)
          if (y != 0) return false;
      return true;
    };
    bool silent = true;
    if (size == vst3::kSample32)
      silent = all_zero(render_planes(*p, silent_planes<float>(variant(), 20 * 48000), {480}));
    else
      silent = all_zero(render_planes(*p, silent_planes<double>(variant(), 20 * 48000), {480}));
    EXPECT_TRUE(silent) << size;
  }
}

TEST_P(ConformanceProcessing, NormalInputGivesNoNanInfinityOrSubnormal) {
  // Loud bursts, then a tail that decays into the subnormal range and stops:
  // the recursions must not carry subnormals into the output.
  auto in = test_planes<double>(variant(), 96000, 14);
  for (std::size_t c = 0; c < in.size(); ++c) {
    for (std::size_t i = 48000; i < in[c].size(); ++i)
      in[c][i] = std::sin((0.01 + 0.003 * static_cast<double>(c)) * static_cast<double>(i)) *
                 std::pow(0.97, static_cast<double>(i - 48000));
    for (double& x : in[c]) x = std::abs(x) < 1e-30 ? 0.0 : x;
  }
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    auto p = instance();
    p->start({44100, 1000, size});
    p->input_changes().add(8, 0, 0.5);  // makeup gain
    std::size_t abnormal = 0;
    if (size == vst3::kSample32)
      abnormal = abnormal_samples(render_planes(*p, convert<float>(in), {1000, 17}));
    else
      abnormal = abnormal_samples(render_planes(*p, in, {1000, 17}));
    EXPECT_EQ(abnormal, 0u) << size;
  }
}

TEST_P(ConformanceProcessing, RandomAutomationOfEveryParameterEvery32Samples) {
  // Every parameter, "Bypass" and "Preset" included, gets a random point
  // every 32 samples of every block.
  std::mt19937 random(15);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    auto p = instance();
    Ovrin::hosting::ProcessConfig config{48000, 1024, size, vst3::kRealtime, 16, 40};
    // A side-chain bus connected (and silent), so that "Sidechain" switches
    // detection back and forth.
    config.activate_aux_inputs = variant().sidechain_channels > 0;
    p->start(config);
    const auto ids = [&] {
      std::vector<vst3::ParamID> all;
      for (const auto& info : p->parameters()) all.push_back(info.id);
      return all;
    }();
    const auto in = test_planes<double>(variant(), 1024, 16);
    const auto in32 = convert<float>(in);
    auto out32 = silent_planes<float>(variant(), 1024);
    auto out64 = silent_planes<double>(variant(), 1024);
    std::size_t abnormal = 0;
    for (int block = 0; block < 300; ++block) {
      const auto frames = static_cast<vst3::int32>(block % 4 == 0 ? 1024 : 32 + block % 700);
      for (vst3::ParamID id : ids) {
        for (vst3::int32 offset = 0; offset < frames; offset += 32) {
          const double v = id == kBypassId ? (unit(random) < 0.1 ? 1.0 : 0.0) : unit(random);
          ASSERT_TRUE(p->input_changes().add(id, offset, v));
        }
      }
      if (size == vst3::kSample32) {
        ASSERT_EQ(process_planes(*p, in32, out32, 0, frames), vst3::kResultOk);
        abnormal += abnormal_samples(out32, 0, static_cast<std::size_t>(frames));
      } else {
        ASSERT_EQ(process_planes(*p, in, out64, 0, frames), vst3::kResultOk);
        abnormal += abnormal_samples(out64, 0, static_cast<std::size_t>(frames));
      }
    }
    EXPECT_EQ(abnormal, 0u) << size;
    for (vst3::ParamID id = 0; id < variant().own_parameters; ++id) {
      EXPECT_GE(p->normalized(id), 0.0);
      EXPECT_LE(p->normalized(id), 1.0);
    }
  }
}

TEST_P(ConformanceProcessing, BypassAndPresetAutomationTakeEffectInTheBlockTheyArrive) {
  auto p = instance();
  p->start({48000, 256, vst3::kSample64});
  const auto in = test_planes<double>(variant(), 256, 17);
  auto out = silent_planes<double>(variant(), 256);
  p->input_changes().add(3, 0, 0.0);  // threshold at its lowest: a compressed block differs
  for (int round = 0; round < 4; ++round) {
    p->input_changes().add(kBypassId, 10, 1.0);
    ASSERT_EQ(process_planes(*p, in, out, 0, 256), vst3::kResultOk);
    EXPECT_EQ(out, in) << "bypassed block " << round;
    p->input_changes().add(kBypassId, 0, 0.0);
    ASSERT_EQ(process_planes(*p, in, out, 0, 256), vst3::kResultOk);
    for (std::size_t c = 0; c < in.size(); ++c)
      EXPECT_NE(out[c], in[c]) << "processed block " << round << ", channel " << c;
    // "Parallel Compression" then "Serial Compression": the mix follows.
    p->input_changes().add(kPresetId, 0, 1.0);
    ASSERT_EQ(process_planes(*p, in, out, 0, 256), vst3::kResultOk);
    EXPECT_NEAR(plain(*p, 9), 0.5, 1e-12);
    p->input_changes().add(kPresetId, 0, 0.0);
    p->input_changes().add(3, 0, 0.0);
    ASSERT_EQ(process_planes(*p, in, out, 0, 256), vst3::kResultOk);
    EXPECT_NEAR(plain(*p, 9), 1.0, 1e-12);
  }
}

TEST_P(ConformanceProcessing, UserInterfaceChangesWhileTheAudioThreadProcesses) {
  auto p = instance();
  p->start({48000, 256, vst3::kSample32});
  const auto ids = [&] {
    std::vector<vst3::ParamID> all;
    for (const auto& info : p->parameters()) all.push_back(info.id);
    return all;
  }();
  const auto in = test_planes<float>(variant(), 256, 18);
  std::atomic<bool> running{true};
  std::atomic<std::size_t> abnormal{0};
  std::thread audio([&] {
    auto out = silent_planes<float>(variant(), 256);
    for (int block = 0; running.load() || block < 200; ++block) {
      p->input_changes().add(static_cast<vst3::ParamID>(block) % variant().own_parameters, 0,
                             (block % 9) / 9.0);
      if (process_planes(*p, in, out, 0, 256) != vst3::kResultOk) abnormal += 1000000;
      abnormal += abnormal_samples(out);
    }
  });
  // What a generic editor does: read values and texts, write values.
  for (int i = 0; i < 2000; ++i) {
    const vst3::ParamID id = ids[static_cast<std::size_t>(i) % ids.size()];
    if (id == kPresetId || id == kBypassId) continue;
    p->set_normalized(id, (i % 11) / 10.0);
    const double v = p->normalized(id);
    EXPECT_TRUE(v >= 0.0 && v <= 1.0);
    EXPECT_TRUE(p->value_text(id, v).has_value());
  }
  running = false;
  audio.join();
  EXPECT_EQ(abnormal.load(), 0u);
}

TEST_P(ConformanceProcessing, InPlaceBuffersGiveTheSameOutput) {
  // Some hosts hand the same memory as input and output channel.
  const auto signal = test_planes<double>(variant(), 4000, 19);
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    SCOPED_TRACE(size);
    auto apart = instance(), shared = instance();
    for (auto* p : {apart.get(), shared.get()}) {
      p->start({48000, 1000, size, vst3::kOffline});  // both read their tables from the start
      p->input_changes().add(3, 0, 0.3);
    }
    const auto compare = [&](auto sample) {
      using Sample = decltype(sample);
      Block<Sample> separate(variant(), 1000), same(variant(), 1000);
      same.share_buffers();
      std::size_t differ = 0;
      for (std::size_t at = 0; at < signal[0].size(); at += 1000) {
        for (std::size_t c = 0; c < signal.size(); ++c)
          for (std::size_t i = 0; i < 1000; ++i)
            separate.in[c][i] = same.out[c][i] = static_cast<Sample>(signal[c][at + i]);
        ASSERT_EQ(separate.run(*apart->processor(), 1000, &apart->input_changes()),
                  vst3::kResultOk);
        ASSERT_EQ(same.run(*shared->processor(), 1000, &shared->input_changes()), vst3::kResultOk);
        apart->input_changes().clear();
        shared->input_changes().clear();
        for (std::size_t c = 0; c < signal.size(); ++c)
          for (std::size_t i = 0; i < 1000; ++i) differ += separate.out[c][i] != same.out[c][i];
      }
      EXPECT_EQ(differ, 0u);
    };
    if (size == vst3::kSample32)
      compare(0.0f);
    else
      compare(0.0);
  }
}
