// The panel drawn off-screen: which frame each knob shows, and the value texts
// under the text knobs.
#include <gtest/gtest.h>

#include <string>

#include "framework/editor/Text.h"
#include "tests/editor/EditorFixture.h"

namespace OvrinTest {
namespace {

using OvrinPlug::BitmapStrip;
using OvrinPlug::Image;
using OvrinPlug::PixelRect;

TEST(FrameChoice, RoundsToTheNearestFrameInsideTheStrip) {
  struct Case {
    int frames;
    int height;
    double value;
    int frame;
  };
  const Case cases[] = {
      {19, 1482, 0.5, 9},  {19, 1482, 0.0, 0},   {19, 1482, 1.0, 18},
      {20, 1560, 0.5, 10}, {20, 1560, 0.026, 0}, {20, 1560, 0.027, 1},
      {20, 1560, 1.0, 19}, {20, 1560, -0.2, 0},  {20, 1560, 1.7, 19},
  };
  for (const Case& c : cases) {
    BitmapStrip strip;
    strip.width = 78;
    strip.height = c.height;
    strip.frames = c.frames;
    SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.value);
    EXPECT_EQ(strip.frame_for(c.value), c.frame);
    EXPECT_EQ(strip.frame_rect(c.frame), (PixelRect{0, 78 * c.frame, 78, 78 * c.frame + 78}));
  }
}

TEST(PanelRender, TheArtworkHasItsSizesAndFrames) {
  Panel panel;
  OvrinPlug::IGraphics& editor = panel.editor();
  EXPECT_EQ(editor.width(), 1055);
  EXPECT_EQ(editor.height(), 155);
  ASSERT_EQ(editor.controls().size(), 11u);
  const auto& background = dynamic_cast<const OvrinPlug::IBitmapControl&>(*editor.controls()[0]);
  EXPECT_EQ(background.rect(), (PixelRect{0, 0, 1055, 155}));
  for (const std::uint32_t pixel : background.strip().image->pixels)
    ASSERT_EQ(pixel >> 24, 0xFFu) << "the background is opaque";
  const auto& color = dynamic_cast<const OvrinPlug::IKnobMultiControl&>(panel.knob(Ovrin::kColor));
  const auto& quality =
      dynamic_cast<const OvrinPlug::IKnobMultiControl&>(panel.knob(Ovrin::kQuality));
  EXPECT_EQ(color.strip().frames, 19);
  EXPECT_EQ(color.strip().height, 1482);
  EXPECT_EQ(quality.strip().frames, 20);
  EXPECT_EQ(quality.strip().height, 1560);
  // Knobs sit on a transparent ground: the frame's corners let the metal through.
  EXPECT_EQ(quality.strip().image->at(0, 0) >> 24, 0u);
  EXPECT_EQ(quality.rect(), (PixelRect{748, 40, 826, 118}));
}

TEST(PanelRender, EachKnobShowsTheFrameOfItsValue) {
  struct Case {
    int parameter;
    double value;
    int frame;
  };
  // Color on the centred strip: 0 is straight up (frame 9).
  const Case cases[] = {{Ovrin::kColor, 0.5, 9},     {Ovrin::kColor, 0.0, 0},
                        {Ovrin::kColor, 1.0, 18},    {Ovrin::kQuality, 0.5, 10},
                        {Ovrin::kQuality, 0.027, 1}, {Ovrin::kPower, 1.0, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.parameter << " at " << c.value);
    Panel panel;
    panel.plugin().show_parameter_value(c.parameter, c.value);
    const Image drawn = panel.editor().render();
    const OvrinPlug::IControl& control = panel.knob(c.parameter);
    PixelRect area = control.rect();
    const BitmapStrip* strip = nullptr;
    if (const auto* text = dynamic_cast<const OvrinPlug::IKnobMultiControlText*>(&control)) {
      area = text->knob_image_area();
      strip = &text->strip();
    } else {
      strip = &dynamic_cast<const OvrinPlug::IKnobMultiControl&>(control).strip();
    }
    EXPECT_EQ(
        differing_pixels(drawn.crop(area), expected_knob(panel.editor(), area, *strip, c.frame)),
        0);
  }
}

// The value texts after initialisation (the first factory preset).
TEST(PanelRender, ValueTextsStandCentredUnderTheirKnobs) {
  struct Case {
    int parameter;
    const char* text;
  };
  const Case cases[] = {{Ovrin::kPower, "10.0 ms"},   {Ovrin::kAttack, "10.0 ms"},
                        {Ovrin::kRelease, "10.0 ms"}, {Ovrin::kThreshold, "0.0 dB"},
                        {Ovrin::kSlope, "2.0"},       {Ovrin::kMakeupGain, "0.0 dB"}};
  Panel panel;
  const Image drawn = panel.editor().render();
  const auto& background =
      dynamic_cast<const OvrinPlug::IBitmapControl&>(*panel.editor().controls()[0]).strip();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto& knob =
        dynamic_cast<const OvrinPlug::IKnobMultiControlText&>(panel.knob(c.parameter));
    const PixelRect area = knob.value_text_area();
    EXPECT_EQ(area, (PixelRect{knob.rect().left, 119, knob.rect().left + 78, 139}));
    // The reference: the bare metal with exactly this text drawn on it.
    Image expected = background.image->crop(area);
    OvrinPlug::draw_text(expected, knob.text_style(), c.text, expected.bounds(),
                         knob.text_style().colour, expected.bounds());
    const Image got = drawn.crop(area);
    EXPECT_EQ(differing_pixels(got, expected), 0);
    // And the text is really there: bright pixels that the metal (which
    // carries the painted labels lower down) does not have, in the top rows.
    const Image metal = background.image->crop(area);
    int bright = 0;
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x)
        if ((got.at(x, y) & 0xFFu) > 0xE0u && got.at(x, y) != metal.at(x, y)) {
          ++bright;
          EXPECT_LT(y, 13) << "a 10-pixel cell from the top edge";
        }
    EXPECT_GT(bright, 8 * static_cast<int>(std::string(c.text).size()));
  }
  // The plain knobs have no text: under "Softness" there is only metal.
  const PixelRect below{542, 119, 620, 139};
  EXPECT_EQ(differing_pixels(drawn.crop(below), background.image->crop(below)), 0);
}

}  // namespace
}  // namespace OvrinTest

namespace OvrinTest {
namespace {

// Leaves the panel as a PNG in the build tree, for a person to look at.
TEST(PanelRender, SnapshotIsWritten) {
  Panel panel;
  const std::string path = std::string(OVRIN_EDITOR_SNAPSHOT_DIR) + "/panel.png";
  ASSERT_TRUE(OvrinPlug::write_png(panel.editor().render(), path));
  std::printf("panel snapshot: %s (font %s)\n", path.c_str(),
              OvrinPlug::resolved_font(OvrinPlug::TextStyle{}).c_str());
  // And with a value being typed into "Threshold".
  panel.editor().open_text_entry(
      dynamic_cast<OvrinPlug::IKnobMultiControlText&>(panel.knob(Ovrin::kThreshold)));
  for (const char c : std::string("-12.5"))
    panel.editor().key_down(OvrinPlug::Key::kCharacter, c, {});
  ASSERT_TRUE(OvrinPlug::write_png(panel.editor().render(),
                                   std::string(OVRIN_EDITOR_SNAPSHOT_DIR) + "/panel-entry.png"));
}

}  // namespace
}  // namespace OvrinTest
