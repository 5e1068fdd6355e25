// Processing through CLAP: parameter events per block, in-place and odd
// buffers, bypass, both sample sizes, and renders equal to the VST 3 module's
// sample for sample.
#include "ClapFixture.h"
#include "ModuleFixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace OvrinTest;
using Ovrin::hosting::PluginInstance;

namespace {

// Offline, so that every run waits for the plug-in's background work and
// gives the same samples.
std::unique_ptr<Ovrin::hosting::ClapInstance> processing_instance(std::uint32_t block) {
  auto p = make_clap_instance();
  EXPECT_TRUE(
      p->extension<clap::PluginRender>(clap::kExtRender)->set(p->plugin(), clap::kRenderOffline));
  EXPECT_TRUE(p->activate(48000, 1, block));
  EXPECT_TRUE(p->start_processing());
  return p;
}

template <typename Sample>
std::vector<Sample> signal(std::size_t frames) {
  const auto x = test_signal(frames);
  return std::vector<Sample>(x.begin(), x.end());
}

// Renders `in` in blocks of `block` frames through any instance, offline.
template <typename Sample>
std::vector<Sample> render(PluginInstance& p, const std::vector<Sample>& in, int block,
                           const std::vector<std::uint8_t>& state) {
  p.start({44100, block, sizeof(Sample) == 8 ? vst3::kSample64 : vst3::kSample32, vst3::kOffline});
  Ovrin::hosting::PluginState s;
  s.component = state;
  if (!p.save_state().controller.empty()) std::swap(s.component, s.controller);
  p.load_state(s);
  std::vector<Sample> out(in.size());
  for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
    const auto n = static_cast<vst3::int32>(std::min<std::size_t>(block, in.size() - at));
    const Sample* ins[] = {in.data() + at};
    Sample* outs[] = {out.data() + at};
    EXPECT_EQ(p.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs), n),
              vst3::kResultOk);
  }
  p.stop();
  return out;
}

std::vector<std::uint8_t> settings_record() {
  auto p = make_clap_instance();
  for (const auto& [id, value] : std::vector<std::pair<clap::Id, double>>{
           {kThreshold, -24.0}, {4, 6.0}, {kMakeup, 4.0}, {6, 0.2}, {1, 3.0}})
    EXPECT_TRUE(p->events_in().push(param_event(id, value).header));
  EXPECT_TRUE(p->flush_raw());
  Ovrin::hosting::ClapMemoryStream stream;
  EXPECT_TRUE(p->state()->save(p->plugin(), stream.output()));
  return stream.data();
}

TEST(ClapProcessing, RendersEqualTheVst3ModulesSampleForSample) {
  const auto record = settings_record();
  for (int block : {64, 512, 1000}) {
    SCOPED_TRACE(block);
    const auto in32 = signal<float>(44100);
    auto clap32 = make_clap_instance();
    auto vst32 = make_instance();
    EXPECT_EQ(render(*clap32, in32, block, record), render(*vst32, in32, block, record));
    const auto in64 = signal<double>(20000);
    auto clap64 = make_clap_instance();
    auto vst64 = make_instance();
    EXPECT_EQ(render(*clap64, in64, block, record), render(*vst64, in64, block, record));
  }
}

// Both formats' instances refuse a block that does not fit the processing
// they started, before the plug-in sees it, and take one that does.
TEST(ClapProcessing, BothInstanceKindsRefuseABlockThatDoesNotFitTheirSetUp) {
  constexpr vst3::int32 kBlock = 64;
  std::vector<float> buffer32(kBlock + 1, 0.0f);
  std::vector<double> buffer64(kBlock + 1, 0.0);
  const float* in32[] = {buffer32.data()};
  float* out32[] = {buffer32.data()};
  const double* in64[] = {buffer64.data()};
  double* out64[] = {buffer64.data()};
  const auto process32 = [&](PluginInstance& p, vst3::int32 frames) {
    return p.process(std::span<const float* const>(in32), std::span<float* const>(out32), frames);
  };
  const auto process64 = [&](PluginInstance& p, vst3::int32 frames) {
    return p.process(std::span<const double* const>(in64), std::span<double* const>(out64), frames);
  };
  auto clap = make_clap_instance();
  auto vst3 = make_instance();
  for (PluginInstance* p : std::initializer_list<PluginInstance*>{clap.get(), vst3.get()}) {
    SCOPED_TRACE(p == clap.get() ? "CLAP" : "VST 3");
    EXPECT_EQ(process32(*p, kBlock), vst3::kInvalidArgument);  // not started
    p->start({48000, kBlock, vst3::kSample32, vst3::kRealtime});
    EXPECT_EQ(process32(*p, kBlock + 1), vst3::kInvalidArgument);
    EXPECT_EQ(process32(*p, -1), vst3::kInvalidArgument);
    EXPECT_EQ(process64(*p, kBlock), vst3::kInvalidArgument);  // started for 32-bit
    EXPECT_EQ(process32(*p, kBlock), vst3::kResultOk);
    p->stop();
    EXPECT_EQ(process32(*p, kBlock), vst3::kInvalidArgument);
  }
}

// Curve settings moved on every block, as automation does in an export: each
// change starts a rebuild of the gain table. Offline (the render extension),
// every block waits for it as the VST 3 module's offline blocks do, so the two
// give the same samples; blocks that ran on the directly evaluated curve
// meanwhile would differ.
TEST(ClapProcessing, OfflineBlocksUnderAutomationWaitForTheCurveAsTheVst3ModulesDo) {
  constexpr int kBlock = 256;
  const auto in = signal<float>(64 * kBlock);
  auto automated = [&](PluginInstance& p) {
    p.start({44100, kBlock, vst3::kSample32, vst3::kOffline});
    std::vector<float> out(in.size());
    for (std::size_t at = 0, n = 0; at < in.size(); at += kBlock, ++n) {
      EXPECT_TRUE(p.input_changes().add(kThreshold, 0, 0.3 + 0.01 * static_cast<double>(n % 40)));
      EXPECT_TRUE(p.input_changes().add(6, 0, 0.5 + 0.005 * static_cast<double>(n % 30)));
      const float* ins[] = {in.data() + at};
      float* outs[] = {out.data() + at};
      EXPECT_EQ(
          p.process(std::span<const float* const>(ins), std::span<float* const>(outs), kBlock),
          vst3::kResultOk);
    }
    p.stop();
    return out;
  };
  auto clap = make_clap_instance();
  auto vst3 = make_instance();
  const auto from_clap = automated(*clap);
  const auto from_vst3 = automated(*vst3);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < in.size(); ++i) differing += from_clap[i] != from_vst3[i];
  EXPECT_EQ(differing, 0u);
}

// A host's reset between blocks forgets the signal so far: the next blocks
// are the ones a fresh instance gives, after a short or a long first block.
TEST(ClapProcessing, AResetBetweenBlocksForgetsThePast) {
  const auto loud = signal<double>(3000);
  const auto after = signal<double>(1024);
  for (std::uint32_t cut : {1000u, 3000u}) {
    SCOPED_TRACE(cut);
    auto used = processing_instance(1024);
    auto fresh = processing_instance(1024);
    ClapBlock<double> a(3000), b(1024);
    std::copy(loud.begin(), loud.end(), a.in.begin());
    ASSERT_EQ(a.run(*used, cut), clap::kProcessContinue);
    used->plugin()->reset(used->plugin());
    std::copy(after.begin(), after.end(), a.in.begin());
    b.in = after;
    ASSERT_EQ(a.run(*used, 1024), clap::kProcessContinue);
    ASSERT_EQ(b.run(*fresh, 1024), clap::kProcessContinue);
    EXPECT_TRUE(std::equal(b.out.begin(), b.out.end(), a.out.begin()));
  }
}

TEST(ClapProcessing, ParameterEventsApplyBeforeTheirBlock) {
  auto p = processing_instance(256);
  ClapBlock<float> block(256);
  block.in.assign(256, 0.5f);
  ASSERT_TRUE(p->events_in().push(param_event(kMakeup, 10.0, 200).header));
  ASSERT_TRUE(p->events_in().push(param_event(kMakeup, 20.0, 100).header));
  ASSERT_TRUE(p->events_in().push(param_event(kThreshold, -6.0, 0, 3).header));  // foreign space
  EXPECT_EQ(block.run(*p, 256), clap::kProcessContinue);
  // In time order the event at 200 comes last and wins, for the whole block.
  EXPECT_EQ(value_of(*p, kMakeup), 10.0);
  EXPECT_EQ(value_of(*p, kThreshold), 0.0);
  EXPECT_EQ(p->events_out().size(), 0u) << "the output stream stays empty";
  // A block of no frames still carries its events.
  ASSERT_TRUE(p->events_in().push(param_event(kMakeup, 0.0).header));
  EXPECT_EQ(block.run(*p, 0), clap::kProcessContinue);
  EXPECT_EQ(value_of(*p, kMakeup), 0.0);
}

TEST(ClapProcessing, InPlaceEqualsSeparateBuffersAndBothSizesAgree) {
  const auto in = signal<double>(4096);
  auto separate = processing_instance(512);
  auto in_place = processing_instance(512);
  auto narrow = processing_instance(512);
  ClapBlock<double> a(512), b(512);
  ClapBlock<float> c(512);
  b.input.data64 = b.output.data64;  // one buffer for both
  for (std::size_t at = 0; at < in.size(); at += 512) {
    // The float block's samples, so that only the sample size differs.
    for (std::size_t i = 0; i < 512; ++i) {
      c.in[i] = static_cast<float>(in[at + i]);
      a.in[i] = b.out[i] = c.in[i];
    }
    ASSERT_EQ(a.run(*separate, 512), clap::kProcessContinue);
    ASSERT_EQ(b.run(*in_place, 512), clap::kProcessContinue);
    ASSERT_EQ(c.run(*narrow, 512), clap::kProcessContinue);
    ASSERT_EQ(a.out, b.out) << at;
    for (std::size_t i = 0; i < 512; ++i)
      ASSERT_EQ(c.out[i], static_cast<float>(a.out[i])) << at + i;
    EXPECT_EQ(a.output.constant_mask, 0u);
  }
}

// A host that sends more frames than it announced at activation gets them
// processed all the same, as the announced number would have.
TEST(ClapProcessing, ABlockLongerThanAnnouncedIsProcessedWhole) {
  const auto in = signal<float>(1024);
  auto announced = processing_instance(1024);
  auto smaller = processing_instance(100);
  ClapBlock<float> a(1024), b(1024);
  a.in = b.in = in;
  ASSERT_EQ(a.run(*announced, 1024), clap::kProcessContinue);
  ASSERT_EQ(b.run(*smaller, 1024), clap::kProcessContinue);
  EXPECT_EQ(a.out, b.out);
}

TEST(ClapProcessing, MissingBuffersAndBypass) {
  auto p = processing_instance(128);
  ClapBlock<float> block(128);
  block.in.assign(128, 0.25f);

  // No input channel: silence, not what the output buffer held.
  block.out.assign(128, 1.0f);
  block.in_ptr[0] = nullptr;
  EXPECT_EQ(block.run(*p, 128), clap::kProcessContinue);
  EXPECT_TRUE(std::all_of(block.out.begin(), block.out.end(), [](float s) { return s == 0; }));
  block.in_ptr[0] = block.in.data();

  // No output: nothing to write, nothing written, no crash.
  block.out_ptr[0] = nullptr;
  EXPECT_EQ(block.run(*p, 128), clap::kProcessContinue);
  block.output.data32 = nullptr;
  EXPECT_EQ(block.run(*p, 128), clap::kProcessContinue);
  block.process.audio_outputs = nullptr;
  block.process.audio_outputs_count = 0;
  EXPECT_EQ(block.run(*p, 128), clap::kProcessContinue);
  block.process.audio_inputs = nullptr;
  block.process.audio_inputs_count = 0;
  block.process.in_events = nullptr;
  block.process.out_events = nullptr;
  EXPECT_EQ(p->plugin()->process(p->plugin(), &block.process), clap::kProcessContinue);
  EXPECT_EQ(p->plugin()->process(p->plugin(), nullptr), clap::kProcessError);

  // Bypassed: the input as it is.
  ClapBlock<float> fresh(128);
  fresh.in.assign(128, 0.25f);
  ASSERT_TRUE(p->events_in().push(param_event(kClapBypass, 1.0).header));
  ASSERT_TRUE(p->events_in().push(param_event(kMakeup, 20.0).header));
  EXPECT_EQ(fresh.run(*p, 128), clap::kProcessContinue);
  EXPECT_EQ(fresh.out, fresh.in);
}

}  // namespace

namespace {

// The main thread's calls while the audio thread processes: state, values and
// texts, as a host makes them during playback (the thread sanitizer build
// checks that they share nothing unguarded).
TEST(ClapProcessing, MainThreadCallsBesideProcessing) {
  auto p = make_clap_instance();
  ASSERT_TRUE(p->activate(48000, 1, 256));
  const auto record = settings_record();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    ASSERT_TRUE(p->start_processing());
    ClapBlock<float> block(256);
    block.in.assign(256, 0.3f);
    for (int i = 0; !done || i < 50; ++i) {
      ASSERT_EQ(block.run(*p, 256), clap::kProcessContinue);
      ASSERT_TRUE(p->events_in().push(param_event(kMakeup, (i % 10) * 1.0).header));
    }
    p->stop_processing();
  });
  for (int i = 0; i < 200; ++i) {
    Ovrin::hosting::ClapMemoryStream in(record);
    EXPECT_TRUE(p->state()->load(p->plugin(), in.input()));
    Ovrin::hosting::ClapMemoryStream out;
    EXPECT_TRUE(p->state()->save(p->plugin(), out.output()));
    EXPECT_EQ(out.data().size(), record.size());
    double value = 0;
    EXPECT_TRUE(p->params()->get_value(p->plugin(), kMakeup, &value));
    char text[32];
    EXPECT_TRUE(p->params()->value_to_text(p->plugin(), kMakeup, value, text, sizeof text));
  }
  done = true;
  audio.join();
}

}  // namespace
