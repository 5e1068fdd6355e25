// The stereo panel, in-process without a window: the mono panel's size and
// knobs, the Sidechain switch, and the gain-reduction meter, which follows the
// published reduction on the editor's ticks without the instance mutex.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "framework/editor/IGraphics.h"
#include "plugin/StereoCompressorParameters.h"
#include "plugin/StereoPanelLayout.h"
#include "tests/editor/EditorFixture.h"

namespace {

using OvrinTest::ComponentHandler;
using OvrinTest::StereoPanel;

// The audio thread's side of the meter.
Ovrin::GainReductionMeter& meter_of(StereoPanel& panel) {
  return const_cast<Ovrin::GainReductionMeter&>(panel.plugin().compressor_graph().meter());
}

constexpr OvrinPlug::PixelRect kMeterArea{Ovrin::kMeterRect.left, Ovrin::kMeterRect.top,
                                          Ovrin::kMeterRect.right, Ovrin::kMeterRect.bottom};

// Pixels of the meter's area that differ from the bare background's.
int lit_pixels(OvrinPlug::IGraphics& editor) {
  const OvrinPlug::Image panel = editor.render();
  const auto& background =
      dynamic_cast<const OvrinPlug::IBitmapControl&>(*editor.controls()[0]).strip();
  const OvrinPlug::Image bare = background.image->crop(kMeterArea);
  const OvrinPlug::Image shown = panel.crop(kMeterArea);
  int count = 0;
  for (std::size_t i = 0; i < shown.pixels.size(); ++i) count += shown.pixels[i] != bare.pixels[i];
  return count;
}

TEST(StereoPanel, TheMonoPanelsSizeWithTheSidechainSwitch) {
  StereoPanel panel;
  OvrinPlug::IGraphics& editor = panel.editor();
  ASSERT_TRUE(editor.decode_images());
  EXPECT_EQ(editor.width(), 1055);
  EXPECT_EQ(editor.height(), 155);
  // The background, ten knobs, the switch and the meter.
  ASSERT_EQ(editor.controls().size(), 13u);

  const auto& sidechain = panel.plugin().parameter(Ovrin::kSidechain);
  EXPECT_EQ(sidechain.value(), Ovrin::kSidechainInternal);
  const int x = Ovrin::kSidechainSwitchRect.left + 5, y = Ovrin::kSidechainSwitchRect.top + 5;
  for (const double expected : {1.0, 0.0}) {
    editor.mouse_down(x, y, OvrinPlug::MouseButton::kLeft, {});
    editor.mouse_up(x, y, OvrinPlug::MouseButton::kLeft, {});
    EXPECT_EQ(sidechain.normalized(), expected);
    const auto calls = panel.handler().calls();
    ASSERT_FALSE(calls.empty());
    bool sent = false;
    for (const auto& call : calls)
      sent = sent ||
             (call.kind == ComponentHandler::Kind::kPerformEdit &&
              call.id == static_cast<vst3::ParamID>(Ovrin::kSidechain) && call.value == expected);
    EXPECT_TRUE(sent);
    panel.handler().clear();
  }
}

TEST(StereoPanel, TheMeterRisesAtOnceFallsBackSlowlyAndNeverWaitsForTheInstance) {
  StereoPanel panel;
  OvrinPlug::IGraphics& editor = panel.editor();
  ASSERT_TRUE(editor.decode_images());
  const int slot = editor.open_view_slot();
  editor.take_dirty_area(slot);
  EXPECT_EQ(lit_pixels(editor), 0);

  meter_of(panel).publish(20.0f);
  EXPECT_EQ(editor.take_dirty_area(slot), kMeterArea);
  const int loud = lit_pixels(editor);
  EXPECT_GT(loud, 0);
  // The reduction is gone, but the needle stays readable for a moment: it
  // falls with a 0.3 s time constant, so even a tick two seconds late still
  // shows part of it.
  meter_of(panel).publish(0.0f);
  editor.take_dirty_area(slot);
  const int falling = lit_pixels(editor);
  EXPECT_GT(falling, 0);
  EXPECT_LE(falling, loud);

  // A tick while the audio thread (here: this test) holds the instance mutex
  // still ends.
  std::future<OvrinPlug::PixelRect> tick;
  {
    const std::lock_guard lock(panel.plugin().mutex());
    tick = std::async(std::launch::async, [&] { return editor.take_dirty_area(slot); });
    EXPECT_EQ(tick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
  tick.get();
  editor.close_view_slot(slot);
}

}  // namespace
