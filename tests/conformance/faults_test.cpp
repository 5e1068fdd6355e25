// Hostile input and calls out of order: bursts of NaN and infinity in the
// audio, processing before set-up, rates no host means, and null pointers
// wherever the interface lets a host pass one, editor rectangles beyond the
// coordinate range.
#include "Conformance.h"

#include <iterator>
#include <limits>
#include <memory>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
constexpr vst3::int32 kBlock = 256;

class ConformanceFaults : public ModuleConformance {};

// The burst arrives on the first channel only: with linked detection it
// still reaches the gain of every channel.
template <typename Sample>
void burst_recovers(const ModuleVariant& variant, vst3::int32 sample_size) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Burst {
    const char* what;
    double value;
    std::size_t length;
  };
  const Burst bursts[] = {
      {"one NaN", std::nan(""), 1}, {"NaN burst", std::nan(""), 300},
      {"+infinity", inf, 40},       {"-infinity", -inf, 40},
      {"NaN and infinity", inf, 1}, {"a value whose square overflows", 1e200, 5}};
  const auto clean_in = test_planes<Sample>(variant, 48 * kBlock, 31);
  constexpr std::size_t kStart = 10 * kBlock + 100;
  // Every instance reads its finished table, so that outputs compare exactly:
  // offline, the first block waits for it.
  auto clean = make_instance(variant.module());
  std::vector<std::unique_ptr<HostedPlugin>> hit;
  for (std::size_t i = 0; i <= std::size(bursts); ++i) {
    HostedPlugin& p = i == 0 ? *clean : *hit.emplace_back(make_instance(variant.module()));
    p.start({48000, kBlock, sample_size, vst3::kOffline});
    p.input_changes().add(3, 0, 0.4);  // a threshold the signal crosses
  }
  const auto expected = render_planes(*clean, clean_in, {kBlock});
  for (std::size_t k = 0; k < std::size(bursts); ++k) {
    const Burst& b = bursts[k];
    SCOPED_TRACE(b.what);
    if (sizeof(Sample) == 4 && b.value == 1e200) continue;  // not a float
    auto in = clean_in;
    for (std::size_t i = 0; i < b.length; ++i) in[0][kStart + i] = static_cast<Sample>(b.value);
    if (b.length == 1 && b.value == inf) in[0][kStart + 1] = static_cast<Sample>(std::nan(""));
    const auto out = render_planes(*hit[k], in, {kBlock});
    for (std::size_t c = 0; c < out.size(); ++c) {
      SCOPED_TRACE(testing::Message() << "channel " << c);
      // From the block after the one where the burst ends, the output is finite.
      const std::size_t burst_end = kStart + std::max<std::size_t>(b.length, 2);
      const std::size_t next_block = (burst_end / kBlock + 1) * kBlock;
      std::size_t non_finite = 0;
      for (std::size_t i = next_block; i < out[c].size(); ++i)
        non_finite += !std::isfinite(out[c][i]);
      EXPECT_EQ(non_finite, 0u);
      // And the gain recovers: once the histories have forgotten the burst, the
      // output is the untouched instance's, up to the one table step that a last
      // bit of difference in a decaying envelope can still flip.
      double worst = 0;
      for (std::size_t i = out[c].size() - 20 * kBlock; i < out[c].size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(out[c][i]) - expected[c][i]) /
                                    (std::abs(static_cast<double>(expected[c][i])) + 1e-9));
      EXPECT_LT(worst, 0.01);
      for (std::size_t i = 0; i < kStart; ++i) ASSERT_EQ(out[c][i], expected[c][i]) << i;
    }
  }
}
}  // namespace

OVRIN_CONFORMANCE_SUITE(ConformanceFaults);

TEST_P(ConformanceFaults, NanAndInfinityBurstsInSixtyFourBits) {
  burst_recovers<double>(variant(), vst3::kSample64);
}
TEST_P(ConformanceFaults, NanAndInfinityBurstsInThirtyTwoBits) {
  burst_recovers<float>(variant(), vst3::kSample32);
}

TEST_P(ConformanceFaults, ProcessBeforeSetupProcessing) {
  // Hosts that skip set-up, or process before it: no crash, no audio from
  // unprepared state, and set-up afterwards works as usual.
  RawInstance raw(variant());
  ASSERT_EQ(raw.initialize(), vst3::kResultOk);
  for (vst3::int32 size : {vst3::kSample32, vst3::kSample64}) {
    Block<double> wide(variant(), 512);
    Block<float> narrow(variant(), 512);
    wide.fill_constant(0.5);
    narrow.fill_constant(0.5);
    const vst3::tresult r =
        size == vst3::kSample64 ? wide.run(*raw.processor, 512) : narrow.run(*raw.processor, 512);
    EXPECT_TRUE(r == vst3::kResultOk || r == vst3::kNotInitialized) << r;
    EXPECT_EQ(wide.abnormal_outputs(512), 0u);
    EXPECT_EQ(narrow.abnormal_outputs(512), 0u);
  }
  ASSERT_EQ(raw.component->setActive(1), vst3::kResultOk);
  Block<float> block(variant(), 512);
  (void)block.run(*raw.processor, 512);  // active, still not set up
  EXPECT_EQ(block.abnormal_outputs(512), 0u);
  ASSERT_EQ(raw.component->setActive(0), vst3::kResultOk);
  ASSERT_EQ(raw.setup(48000, 512, vst3::kSample32), vst3::kResultOk);
  ASSERT_EQ(raw.component->setActive(1), vst3::kResultOk);
  block.fill_constant(0.5);
  ASSERT_EQ(block.run(*raw.processor, 512), vst3::kResultOk);
  EXPECT_EQ(block.abnormal_outputs(512), 0u);
  for (const auto& channel : block.out) EXPECT_NE(channel[511], 0.0f);
}

TEST_P(ConformanceFaults, ZeroAndAbsurdSampleRates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double rate;
    bool accepted;
  };
  const Case cases[] = {
      {0.0, false},
      {-0.0, false},
      {-48000, false},
      {std::nan(""), false},
      {inf, false},
      {-inf, false},
      {5e-324, true},
      {1e-3, true},
      {0.5, true},
      {1.0, true},
      {2147483648.0 * 8, true},
      {1e300, true},
      {std::numeric_limits<double>::max(), true},
  };
  auto p = instance();
  const auto signal = test_planes<double>(variant(), 512, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // A refused rate leaves the instance processing at its previous one.
    vst3::ProcessSetup good{vst3::kRealtime, vst3::kSample64, 512, 44100};
    ASSERT_EQ(p->processor()->setupProcessing(good), vst3::kResultOk);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample64, 512, c.rate};
    EXPECT_EQ(p->processor()->setupProcessing(setup) == vst3::kResultOk, c.accepted);
    ASSERT_EQ(p->component()->setActive(1), vst3::kResultOk);
    Block<double> block(variant(), 512);
    block.in = signal;
    for (vst3::ParamID id = 0; id < 3; ++id) p->input_changes().add(id, 0, 0.3);
    EXPECT_EQ(block.run(*p->processor(), 512, &p->input_changes()), vst3::kResultOk);
    p->input_changes().clear();
    EXPECT_EQ(block.abnormal_outputs(512), 0u);
    ASSERT_EQ(p->component()->setActive(0), vst3::kResultOk);
  }
}

TEST_P(ConformanceFaults, NullPointersWhereAHostMayPassThem) {
  auto p = instance();
  auto* component = p->component();
  auto* processor = p->processor();
  auto* controller = p->controller();
  ASSERT_NE(controller, nullptr);
  // Null arrays for directions without arrangements; null streams; null
  // connection partners and messages; a null view name; null handler at teardown.
  EXPECT_EQ(processor->setBusArrangements(nullptr, 0, nullptr, 0), vst3::kResultFalse);
  EXPECT_NE(component->setState(nullptr), vst3::kResultOk);
  EXPECT_NE(component->getState(nullptr), vst3::kResultOk);
  EXPECT_NE(controller->setState(nullptr), vst3::kResultOk);
  EXPECT_NE(controller->getState(nullptr), vst3::kResultOk);
  (void)controller->setComponentState(nullptr);
  auto point = Ovrin::hosting::query<vst3::IConnectionPoint>(component);
  ASSERT_TRUE(point);
  (void)point->connect(nullptr);
  (void)point->disconnect(nullptr);
  EXPECT_NE(point->notify(nullptr), vst3::kResultOk);
  auto* view = controller->createView(nullptr);
  if (view != nullptr) view->release();
  auto units = Ovrin::hosting::query<vst3::IUnitInfo>(controller);
  ASSERT_TRUE(units);
  vst3::String128 text{};
  (void)units->getProgramInfo(static_cast<vst3::ProgramListID>(kPresetId), 0, nullptr, text);
  (void)units->setUnitProgramData(static_cast<vst3::ProgramListID>(kPresetId), 0, nullptr);
  (void)units->getProgramName(static_cast<vst3::ProgramListID>(kPresetId), 99, text);
  (void)units->getProgramName(12345, 0, text);
  vst3::ParamValue value = 0.5;
  EXPECT_NE(controller->getParamValueByString(0, nullptr, value), vst3::kResultOk);
  EXPECT_NE(controller->getParamStringByValue(0, 0.5, nullptr), vst3::kResultOk);
  EXPECT_NE(controller->getParamStringByValue(12345, 0.5, text), vst3::kResultOk);
  EXPECT_EQ(controller->setComponentHandler(nullptr), vst3::kResultOk);
  EXPECT_EQ(controller->setComponentHandler(&p->handler()), vst3::kResultOk);
  EXPECT_NE(component->queryInterface(vst3::IComponent::kIid, nullptr), vst3::kResultOk);

  // A process call with every optional member null, and with a null changes
  // queue inside a list of changes.
  p->start({48000, 64, vst3::kSample32});
  Block<float> block(variant(), 64);
  block.fill_constant(0.25);
  EXPECT_EQ(block.run(*processor, 64), vst3::kResultOk);
  EXPECT_EQ(block.abnormal_outputs(64), 0u);
  for (auto& bus : block.inputs) bus.channelBuffers32 = nullptr;  // buses without channel arrays
  block.output.channelBuffers32 = nullptr;
  EXPECT_EQ(block.run(*processor, 64), vst3::kResultOk);
  block.data.numInputs = 0;  // outputs only, as for an instrument
  block.data.inputs = nullptr;
  block.output.channelBuffers32 = block.out_ptr.data();
  (void)block.run(*processor, 64);
  EXPECT_EQ(block.abnormal_outputs(64), 0u);
  // An initialize without a host context, then the usual teardown.
  RawInstance raw(variant());
  (void)raw.component->initialize(nullptr);
  EXPECT_EQ(raw.component->terminate(), vst3::kResultOk);
}

// Rectangles a host may send the editor's view, wider or higher than an int32
// holds among them: only the editor's own size is taken, and a size check that
// would end beyond the coordinate range is refused with the rectangle as it was.
TEST_P(ConformanceFaults, EditorRectanglesOfAnyExtent) {
  auto p = instance();
  ASSERT_NE(p->controller(), nullptr);
  auto view = Ovrin::hosting::ComPtr<vst3::IPlugView>::adopt(p->controller()->createView("editor"));
  ASSERT_TRUE(view);
  vst3::ViewRect own{};
  ASSERT_EQ(view->getSize(&own), vst3::kResultOk);
  const vst3::int32 width = own.right, height = own.bottom;
  constexpr vst3::int32 kMin = std::numeric_limits<vst3::int32>::min();
  constexpr vst3::int32 kMax = std::numeric_limits<vst3::int32>::max();
  constexpr vst3::int32 k2To30 = 1 << 30;

  struct SizeCase {
    vst3::ViewRect rect;
    vst3::tresult answer;
  };
  const SizeCase sizes[] = {
      {{0, 0, width, height}, vst3::kResultOk},
      {{-500, 40, width - 500, height + 40}, vst3::kResultOk},
      {{-k2To30, -k2To30, k2To30, k2To30}, vst3::kResultFalse},
      {{kMin, kMin, kMax, kMax}, vst3::kResultFalse},
      {{kMax, kMax, kMin, kMin}, vst3::kResultFalse},
      {{width, height, 0, 0}, vst3::kResultFalse},
  };
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(testing::Message() << "onSize {" << c.rect.left << ", " << c.rect.top << ", "
                                    << c.rect.right << ", " << c.rect.bottom << "}");
    vst3::ViewRect rect = c.rect;
    EXPECT_EQ(view->onSize(&rect), c.answer);
  }

  struct ConstraintCase {
    vst3::ViewRect rect;
    vst3::tresult answer;
    vst3::ViewRect after;
  };
  const ConstraintCase constraints[] = {
      {{0, 0, 1, 1}, vst3::kResultOk, {0, 0, width, height}},
      {{kMin, kMin, kMax, kMax}, vst3::kResultOk, {kMin, kMin, kMin + width, kMin + height}},
      {{kMax - width, 0, 0, 0}, vst3::kResultOk, {kMax - width, 0, kMax, height}},
      {{0x7ffffff0, 0, 0x7fffffff, 10}, vst3::kResultFalse, {0x7ffffff0, 0, 0x7fffffff, 10}},
      {{0, 0x7ffffff0, 10, 0x7fffffff}, vst3::kResultFalse, {0, 0x7ffffff0, 10, 0x7fffffff}},
      {{kMax, kMax, kMax, kMax}, vst3::kResultFalse, {kMax, kMax, kMax, kMax}},
  };
  for (const ConstraintCase& c : constraints) {
    SCOPED_TRACE(testing::Message() << "checkSizeConstraint {" << c.rect.left << ", " << c.rect.top
                                    << ", " << c.rect.right << ", " << c.rect.bottom << "}");
    vst3::ViewRect rect = c.rect;
    EXPECT_EQ(view->checkSizeConstraint(&rect), c.answer);
    EXPECT_EQ(rect.left, c.after.left);
    EXPECT_EQ(rect.top, c.after.top);
    EXPECT_EQ(rect.right, c.after.right);
    EXPECT_EQ(rect.bottom, c.after.bottom);
  }
}
