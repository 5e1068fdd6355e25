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
template <typename Sample>
std::vector<Sample> signal_of(std::size_t frames, unsigned seed) {
  const auto x = test_signal(frames, seed);
  return {x.begin(), x.end()};
}

template <typename Sample>
void every_rate(vst3::int32 sample_size) {
  const double rates[] = {22050,  32000,  44100,  48000,  88200,     96000,
                          176400, 192000, 352800, 384000, 1234.5678, 1234567.8};
  const auto in = signal_of<Sample>(8192, 11);
  auto p = make_instance();
  for (double rate : rates) {
    SCOPED_TRACE(rate);
    p->start({rate, 1024, sample_size});
    // Fast settings, so that every stage of the side chain moves at any rate.
    for (vst3::ParamID id : {0u, 1u, 2u}) p->input_changes().add(id, 0, 0.05);
    p->input_changes().add(3, 0, 0.5);
    const auto out = render_in_blocks(*p, in, {1024, 0, 333, 1});
    EXPECT_EQ(abnormal_samples(std::span<const Sample>(out)), 0u);
    EXPECT_NE(out, in);  // it compresses
    p->stop();
  }
}
}  // namespace

TEST(ConformanceProcessing, SixtyFourBitAtEveryRate) { every_rate<double>(vst3::kSample64); }
TEST(ConformanceProcessing, ThirtyTwoBitAtEveryRate) { every_rate<float>(vst3::kSample32); }

TEST(ConformanceProcessing, RandomBlockLengthsUpTo8192WithFlushesBetween) {
  // The module's output does not depend on how the host cuts the signal, and
  // flushes without buffers in between change nothing.
  const auto in = signal_of<double>(200000, 12);
  auto whole = make_instance(), cut = make_instance();
  // Both must read their curve tables, not the direct evaluation used live
  // while the tables are rebuilt after initialisation: offline, the first
  // block waits for them.
  whole->start({48000, 8192, vst3::kSample64, vst3::kOffline});
  cut->start({48000, 8192, vst3::kSample64, vst3::kOffline});
  const auto expected = render_in_blocks(*whole, in, {8192});
  std::mt19937 random(3);
  std::uniform_int_distribution<vst3::int32> length(0, 8192);
  std::vector<double> out(in.size());
  for (std::size_t at = 0; at < in.size();) {
    const auto frames =
        std::min<vst3::int32>(length(random), static_cast<vst3::int32>(in.size() - at));
    const double* ins[] = {in.data() + at};
    double* outs[] = {out.data() + at};
    ASSERT_EQ(cut->process(ins, outs, frames), vst3::kResultOk);
    if (frames % 3 == 0) {
      ASSERT_EQ(cut->flush_parameters(), vst3::kResultOk);
    }
    at += static_cast<std::size_t>(frames);
  }
  EXPECT_EQ(out, expected);
}

TEST(ConformanceProcessing, NineThousandNineHundredNinetyNineCallsFromAnAudioThread) {
  auto p = make_instance();
  p->start({44100, 512, vst3::kSample32});
  const auto in = signal_of<float>(512, 13);
  std::size_t abnormal = 0, failed = 0;
  std::thread audio([&] {
    std::vector<float> out(512);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    for (int call = 0; call < 9999; ++call) {
      const auto frames = static_cast<vst3::int32>(1 + (call * 37) % 512);
      failed += p->process(ins, outs, frames) != vst3::kResultOk;
      abnormal +=
          abnormal_samples(std::span<const float>(out.data(), static_cast<std::size_t>(frames)));
    }
  });
  audio.join();
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(abnormal, 0u);
}

TEST(ConformanceProcessing, FlushesWithNothingButTheRequiredFields) {
  // A flush may come with null buses, null changes, null events and no
  // context, before and between audio blocks.
  auto p = make_instance();
  p->start({48000, 256, vst3::kSample64});
  vst3::ProcessData bare{};
  bare.symbolicSampleSize = vst3::kSample64;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p->processor()->process(bare), vst3::kResultOk);
  bare.numInputs = bare.numOutputs = 1;  // counts without arrays
  EXPECT_EQ(p->processor()->process(bare), vst3::kResultOk);
  bare.numSamples = 64;  // frames without arrays: no audio to touch
  EXPECT_EQ(p->processor()->process(bare), vst3::kResultOk);
  MonoBlock<double> block(256);
  block.in.assign(256, 0.25);
  ASSERT_EQ(block.run(*p->processor(), 256), vst3::kResultOk);
  EXPECT_EQ(abnormal_samples(block.output_of(256)), 0u);
}

TEST(ConformanceProcessing, TwentySecondsOfSilenceGiveSilence) {
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    auto p = make_instance();
    p->start({48000, 480, size});
    for (vst3::ParamID id = 0; id < kOwnParameters; ++id) p->input_changes().add(id, 0, 0.7);
    bool silent = true;
    if (size == vst3::kSample32) {
      const auto out = render_in_blocks(*p, std::vector<float>(20 * 48000, 0.0f), {480});
      silent = std::all_of(out.begin(), out.end(), [](float y) { return y == 0; });
    } else {
      const auto out = render_in_blocks(*p, std::vector<double>(20 * 48000, 0.0), {480});
      silent = std::all_of(out.begin(), out.end(), [](double y) { return y == 0; });
    }
    EXPECT_TRUE(silent) << size;
  }
}

TEST(ConformanceProcessing, NormalInputGivesNoNanInfinityOrSubnormal) {
  // Loud bursts, then a tail that decays into the subnormal range and stops:
  // the recursions must not carry subnormals into the output.
  auto in = test_signal(96000, 14);
  for (std::size_t i = 48000; i < in.size(); ++i)
    in[i] =
        std::sin(0.01 * static_cast<double>(i)) * std::pow(0.97, static_cast<double>(i - 48000));
  for (double& x : in) x = std::abs(x) < 1e-30 ? 0.0 : x;
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    auto p = make_instance();
    p->start({44100, 1000, size});
    p->input_changes().add(8, 0, 0.5);  // makeup gain
    std::size_t abnormal = 0;
    if (size == vst3::kSample32) {
      const auto out = render_in_blocks(*p, std::vector<float>(in.begin(), in.end()), {1000, 17});
      abnormal = abnormal_samples(std::span<const float>(out));
    } else {
      const auto out = render_in_blocks(*p, in, {1000, 17});
      abnormal = abnormal_samples(std::span<const double>(out));
    }
    EXPECT_EQ(abnormal, 0u) << size;
  }
}

TEST(ConformanceProcessing, RandomAutomationOfEveryParameterEvery32Samples) {
  // Every parameter, "Bypass" and "Preset" included, gets a random point
  // every 32 samples of every block.
  std::mt19937 random(15);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    auto p = make_instance();
    p->start({48000, 1024, size, vst3::kRealtime, 16, 40});
    const auto ids = [&] {
      std::vector<vst3::ParamID> all;
      for (const auto& info : p->parameters()) all.push_back(info.id);
      return all;
    }();
    const auto in = test_signal(1024, 16);
    std::vector<float> in32(in.begin(), in.end()), out32(1024);
    std::vector<double> out64(1024);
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
        const float* ins[] = {in32.data()};
        float* outs[] = {out32.data()};
        ASSERT_EQ(p->process(ins, outs, frames), vst3::kResultOk);
        abnormal += abnormal_samples(
            std::span<const float>(out32.data(), static_cast<std::size_t>(frames)));
      } else {
        const double* ins[] = {in.data()};
        double* outs[] = {out64.data()};
        ASSERT_EQ(p->process(ins, outs, frames), vst3::kResultOk);
        abnormal += abnormal_samples(
            std::span<const double>(out64.data(), static_cast<std::size_t>(frames)));
      }
    }
    EXPECT_EQ(abnormal, 0u) << size;
    for (vst3::ParamID id = 0; id < kOwnParameters; ++id) {
      EXPECT_GE(p->normalized(id), 0.0);
      EXPECT_LE(p->normalized(id), 1.0);
    }
  }
}

TEST(ConformanceProcessing, BypassAndPresetAutomationTakeEffectInTheBlockTheyArrive) {
  auto p = make_instance();
  p->start({48000, 256, vst3::kSample64});
  const auto in = test_signal(256, 17);
  std::vector<double> out(256);
  const double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  p->input_changes().add(3, 0, 0.0);  // threshold at its lowest: a compressed block differs
  for (int round = 0; round < 4; ++round) {
    p->input_changes().add(kBypassId, 10, 1.0);
    ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
    EXPECT_EQ(out, in) << "bypassed block " << round;
    p->input_changes().add(kBypassId, 0, 0.0);
    ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
    EXPECT_NE(out, in) << "processed block " << round;
    // "Parallel Compression" then "Serial Compression": the mix follows.
    p->input_changes().add(kPresetId, 0, 1.0);
    ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
    EXPECT_NEAR(plain(*p, 9), 0.5, 1e-12);
    p->input_changes().add(kPresetId, 0, 0.0);
    p->input_changes().add(3, 0, 0.0);
    ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
    EXPECT_NEAR(plain(*p, 9), 1.0, 1e-12);
  }
}

TEST(ConformanceProcessing, UserInterfaceChangesWhileTheAudioThreadProcesses) {
  auto p = make_instance();
  p->start({48000, 256, vst3::kSample32});
  const auto ids = [&] {
    std::vector<vst3::ParamID> all;
    for (const auto& info : p->parameters()) all.push_back(info.id);
    return all;
  }();
  const auto in = signal_of<float>(256, 18);
  std::atomic<bool> running{true};
  std::atomic<std::size_t> abnormal{0};
  std::thread audio([&] {
    std::vector<float> out(256);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    for (int block = 0; running.load() || block < 200; ++block) {
      p->input_changes().add(static_cast<vst3::ParamID>(block % 10), 0, (block % 9) / 9.0);
      if (p->process(ins, outs, 256) != vst3::kResultOk) abnormal += 1000000;
      abnormal += abnormal_samples(std::span<const float>(out));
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

TEST(ConformanceProcessing, InPlaceBuffersGiveTheSameOutput) {
  // Some hosts hand the same memory as input and output channel.
  const auto signal = test_signal(4000, 19);
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    SCOPED_TRACE(size);
    auto apart = make_instance(), shared = make_instance();
    for (auto* p : {apart.get(), shared.get()}) {
      p->start({48000, 1000, size, vst3::kOffline});  // both read their tables from the start
      p->input_changes().add(3, 0, 0.3);
    }
    const auto compare = [&](auto sample) {
      using Sample = decltype(sample);
      MonoBlock<Sample> separate(1000), same(1000);
      same.in_ptr[0] = same.out_ptr[0];
      std::size_t differ = 0;
      for (std::size_t at = 0; at < signal.size(); at += 1000) {
        for (std::size_t i = 0; i < 1000; ++i)
          separate.in[i] = same.out[i] = static_cast<Sample>(signal[at + i]);
        ASSERT_EQ(separate.run(*apart->processor(), 1000, &apart->input_changes()),
                  vst3::kResultOk);
        ASSERT_EQ(same.run(*shared->processor(), 1000, &shared->input_changes()), vst3::kResultOk);
        apart->input_changes().clear();
        shared->input_changes().clear();
        for (std::size_t i = 0; i < 1000; ++i) differ += separate.out[i] != same.out[i];
      }
      EXPECT_EQ(differ, 0u);
    };
    if (size == vst3::kSample32)
      compare(0.0f);
    else
      compare(0.0);
  }
}
