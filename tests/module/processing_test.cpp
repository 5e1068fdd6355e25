// Audio through the binary interface: the module computes exactly what the
// eight-filter graph computes, at any block size, in 64 and 32 bits, and keeps
// doing so through the call sequences real hosts use.
#include "ModuleFixture.h"
#include "plugin/CompressorGraph.h"

#include <cmath>
#include <thread>

using namespace OvrinTest;
using Ovrin::CompressorGraph;
using Ovrin::hosting::HostedPlugin;

namespace {
// The settings a test sends, as normalised host values.
struct Change {
  vst3::ParamID id;
  double normalized;
};
const Change kChanges[] = {{0, 0.2}, {1, 0.1}, {2, 0.6}, {3, 0.55}, {4, 0.3},
                           {5, 0.7}, {6, 0.8}, {7, 0.4}, {8, 0.1},  {9, 0.85}};
// "Serial Compression" as the module applies it at initialisation.
const double kSerial[] = {10, 10, 10, 0, 2, 0, 0, 0.01, 0, 1};

// Sends the changes with a flush. Module and reference both read their tables
// afterwards: the reference waits for its rebuild here, and the module, which
// runs offline, waits for its own before its first block.
void configure(HostedPlugin& p, CompressorGraph& reference, double rate) {
  reference.set_rate(static_cast<std::int32_t>(rate), kSerial[0], kSerial[1], kSerial[2]);
  for (std::int32_t i = 3; i < Ovrin::kParameterCount; ++i) reference.apply(i, kSerial[i], rate);
  for (const Change& c : kChanges) {
    p.input_changes().add(c.id, 0, c.normalized);
    reference.apply(static_cast<std::int32_t>(c.id), p.to_plain(c.id, c.normalized), rate);
  }
  ASSERT_EQ(p.flush_parameters(), vst3::kResultOk);
  reference.gain_compressor_filter.make_table_ready();
}

std::vector<double> reference_output(CompressorGraph& reference, const std::vector<double>& in) {
  std::vector<double> out(in.size());
  reference.process(in.data(), out.data(), static_cast<std::int64_t>(in.size()));
  return out;
}

std::size_t mismatches(const auto& a, const auto& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}
}  // namespace

TEST(Processing, SixtyFourBitOutputEqualsTheGraphSampleForSampleAtAnyBlockSize) {
  const auto in = test_signal(30000);
  auto p = make_instance();
  CompressorGraph reference;
  p->start({48000, 1024, vst3::kSample64, vst3::kOffline});
  configure(*p, reference, 48000);
  const auto expected = reference_output(reference, in);
  EXPECT_EQ(mismatches(render_in_blocks(*p, in, {1024, 1, 0, 7, 256, 1000, 3}), expected), 0u);
}

TEST(Processing, ThirtyTwoBitOutputIsTheGraphOnWidenedInputNarrowed) {
  const auto signal = test_signal(20000, 2);
  std::vector<float> in(signal.begin(), signal.end());
  std::vector<double> widened(in.begin(), in.end());
  auto p = make_instance();
  CompressorGraph reference;
  p->start({44100, 512, vst3::kSample32, vst3::kOffline});
  configure(*p, reference, 44100);
  const auto wide = reference_output(reference, widened);
  std::vector<float> expected(wide.begin(), wide.end());
  EXPECT_EQ(mismatches(render_in_blocks(*p, in, {512, 64, 5}), expected), 0u);
}

TEST(Processing, BlocksLongerThanAnnouncedAreProcessedWhole) {
  const auto in = test_signal(5000, 3);
  auto p = make_instance();
  CompressorGraph reference;
  p->start({48000, 64, vst3::kSample64, vst3::kOffline});
  configure(*p, reference, 48000);
  const auto expected = reference_output(reference, in);

  // A host that breaks its promise: one block of 5000 frames after announcing 64.
  std::vector<double> out(in.size());
  const double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  vst3::AudioBusBuffers input{1, 0, {}}, output{1, 0, {}};
  input.channelBuffers64 = const_cast<double**>(ins);
  output.channelBuffers64 = outs;
  vst3::ProcessData data{};
  data.processMode = vst3::kRealtime;
  data.symbolicSampleSize = vst3::kSample64;
  data.numSamples = static_cast<vst3::int32>(in.size());
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &input;
  data.outputs = &output;
  ASSERT_EQ(p->processor()->process(data), vst3::kResultOk);
  EXPECT_EQ(mismatches(out, expected), 0u);
}

TEST(Processing, FlushesWithoutBuffersDeliverParametersAndTouchNoAudio) {
  auto p = make_instance();
  p->start({48000, 256, vst3::kSample32});
  vst3::ProcessData data{};
  data.symbolicSampleSize = vst3::kSample32;
  // Zero frames with buses but null channel pointers, and no buses at all.
  vst3::AudioBusBuffers null_bus{1, 0, {}};
  for (vst3::int32 buses : {1, 0}) {
    p->input_changes().add(9, 0, buses ? 0.25 : 0.75);
    data.numInputs = data.numOutputs = buses;
    data.inputs = data.outputs = buses ? &null_bus : nullptr;
    data.inputParameterChanges = &p->input_changes();
    data.numSamples = buses ? 64 : 0;
    EXPECT_EQ(p->processor()->process(data), vst3::kResultOk);
    p->input_changes().clear();
    EXPECT_NEAR(p->normalized(9), buses ? 0.25 : 0.75, 1e-12);
  }
}

TEST(Processing, HostCallSequencesKeepTheInstanceWorking) {
  auto p = make_instance();
  // initialize again: refused, but the preset is restored all the same.
  EXPECT_EQ(p->component()->initialize(p->context()), vst3::kResultFalse);
  EXPECT_EQ(p->component()->terminate(), vst3::kResultOk);
  EXPECT_EQ(p->component()->initialize(p->context()), vst3::kResultOk);

  const double rates[] = {22050,  32000,  44100,  48000,  88200,    96000,
                          176400, 192000, 352800, 384000, 1234.5678};
  const auto in = test_signal(4096, 4);
  for (double rate : rates) {
    p->start({rate, 512, vst3::kSample64});
    const auto out = render_in_blocks(*p, in, {512, 0, 100, 1});
    for (double y : out) ASSERT_TRUE(std::isfinite(y)) << rate;
    p->stop();
    EXPECT_EQ(p->component()->setActive(1), vst3::kResultOk);
    EXPECT_EQ(p->component()->setActive(0), vst3::kResultOk);
  }

  // Rates that cannot be meant are refused and change nothing.
  for (double bad : {0.0, -44100.0, std::nan(""), HUGE_VAL}) {
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample64, 512, bad};
    EXPECT_EQ(p->processor()->setupProcessing(setup), vst3::kResultFalse) << bad;
  }
  vst3::ProcessSetup setup{vst3::kRealtime, 3, 512, 48000};
  EXPECT_EQ(p->processor()->setupProcessing(setup), vst3::kResultFalse);  // neither 32 nor 64 bits
  p->start({48000, 512, vst3::kSample32});
  std::vector<float> quiet(512, 0.0f);
  const auto out = render_in_blocks(*p, quiet, {512});
  EXPECT_EQ(out, quiet);
}

TEST(Processing, AnotherThreadMayProcessWhileStateLoadsAndParametersChange) {
  auto p = make_instance();
  p->start({48000, 256, vst3::kSample64});
  std::vector<std::uint8_t> saved;
  ASSERT_EQ(p->get_controller_state(saved), vst3::kResultOk);
  const auto in = test_signal(256, 5);
  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<double> out(256);
    const double* ins[] = {in.data()};
    double* outs[] = {out.data()};
    for (int block = 0; running.load() || block < 100; ++block) {
      p->input_changes().add(static_cast<vst3::ParamID>(block % 10), 0, (block % 7) / 7.0);
      ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
      for (double y : out) ASSERT_TRUE(std::isfinite(y));
    }
  });
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(p->set_controller_state(saved), vst3::kResultOk);
    p->set_normalized(static_cast<vst3::ParamID>(i % 10), 0.5);
  }
  running = false;
  audio.join();
}

// Activation makes the curve's table ready, so a host that processes in real
// time (and does not say it is offline) gets the table's samples from the first
// block on, the same in every run, whatever the worker's timing.
TEST(Processing, RealTimeRendersFromActivationReadTheTableFromTheFirstBlock) {
  const auto in = test_signal(20000, 4);
  CompressorGraph reference;
  reference.set_rate(48000, kSerial[0], kSerial[1], kSerial[2]);
  for (std::int32_t i = 3; i < Ovrin::kParameterCount; ++i) reference.apply(i, kSerial[i], 48000);
  reference.gain_compressor_filter.make_table_ready();
  const auto expected = reference_output(reference, in);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto p = make_instance();
    p->start({48000, 256, vst3::kSample64, vst3::kRealtime});
    EXPECT_EQ(mismatches(render_in_blocks(*p, in, {256}), expected), 0u);
  }
}
