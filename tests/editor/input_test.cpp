// The controls' mouse and keyboard arithmetic and the value entry box, driven
// on the editor directly; every change must reach the host's handler.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/editor/EditorFixture.h"

namespace OvrinTest {
namespace {

using Kind = ComponentHandler::Kind;
using OvrinPlug::Key;
using OvrinPlug::Modifiers;
using OvrinPlug::MouseButton;

constexpr Modifiers kNone{};
constexpr Modifiers kShift{true, false, false};
constexpr Modifiers kCtrl{false, true, false};

// Puts a parameter at a normalised value as a host would, knob included.
void preset(Panel& panel, int parameter, double value) {
  panel.vst3().setParamNormalized(static_cast<vst3::ParamID>(parameter), value);
  panel.plugin().show_parameter_value(parameter, value);
  panel.handler().clear();
}

// The handler saw exactly one gesture on `id`: begin, one or more performs
// ending on `last`, end.
void expect_gesture(const std::vector<ComponentHandler::Call>& calls, int id, double last) {
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().kind, Kind::kBeginEdit);
  EXPECT_EQ(calls.back().kind, Kind::kEndEdit);
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, Kind::kPerformEdit);
    EXPECT_EQ(calls[i].id, static_cast<vst3::ParamID>(id));
  }
  EXPECT_NEAR(calls[calls.size() - 2].value, last, 1e-12);
}

TEST(KnobInput, VerticalDragMovesByPixelsOverFourTimesTheHeight) {
  struct Case {
    const char* name;
    int parameter;
    int dy;  // total, in three equal moves
    Modifiers mods;
    double start, end;
  };
  const Case cases[] = {
      {"plain knob up 78", Ovrin::kQuality, -78, kNone, 0.3, 0.55},
      {"text knob up 78", Ovrin::kPower, -78, kNone, 0.3, 0.3 + 78.0 / 396.0},
      {"plain knob down 39", Ovrin::kColor, 39, kNone, 0.5, 0.375},
      {"shift is ten times finer", Ovrin::kQuality, -78, kShift, 0.3, 0.325},
      {"ctrl is ten times finer", Ovrin::kThreshold, -99, kCtrl, 0.3, 0.325},
      {"clamped at the top", Ovrin::kDryWet, -600, kNone, 0.3, 1.0},
      {"clamped at the bottom", Ovrin::kSlope, 600, kNone, 0.3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    preset(panel, c.parameter, c.start);
    int x = 0;
    int y = 0;
    panel.knob_centre(c.parameter, x, y);
    OvrinPlug::IGraphics& editor = panel.editor();
    editor.mouse_down(x, y, MouseButton::kLeft, c.mods);
    for (int step = 1; step <= 3; ++step) editor.mouse_move(x + step, y + c.dy * step / 3, c.mods);
    editor.mouse_up(x, y + c.dy, MouseButton::kLeft, c.mods);
    EXPECT_NEAR(panel.knob(c.parameter).value(), c.end, 1e-12);
    EXPECT_NEAR(panel.value(c.parameter), c.end, 1e-12);
    expect_gesture(panel.handler().calls(), c.parameter, c.end);
  }
}

TEST(KnobInput, WheelStepsByNotches) {
  struct Case {
    const char* name;
    int delta;
    Modifiers mods;
    double end;
  };
  const Case cases[] = {{"one notch up", 120, kNone, 0.51},
                        {"two notches down", -240, kNone, 0.48},
                        {"fine with shift", 120, kShift, 0.501},
                        {"fine with ctrl", -360, kCtrl, 0.497}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    preset(panel, Ovrin::kMakeupGain, 0.5);
    int x = 0;
    int y = 0;
    panel.knob_centre(Ovrin::kMakeupGain, x, y);
    panel.editor().mouse_wheel(x, y, c.delta, c.mods);
    EXPECT_NEAR(panel.value(Ovrin::kMakeupGain), c.end, 1e-12);
    expect_gesture(panel.handler().calls(), Ovrin::kMakeupGain, c.end);
  }
  // Less than a notch is no turn at all.
  Panel panel;
  preset(panel, Ovrin::kMakeupGain, 0.5);
  panel.editor().mouse_wheel(880, 80, 60, kNone);
  EXPECT_TRUE(panel.handler().calls().empty());
}

TEST(KnobInput, DoubleClickReturnsToTheDeclaredDefault) {
  Panel panel;  // initialised: the first preset put Quality at 0.01
  ASSERT_NEAR(panel.plain(Ovrin::kQuality), 0.01, 1e-12);
  int x = 0;
  int y = 0;
  panel.knob_centre(Ovrin::kQuality, x, y);
  panel.editor().mouse_double_click(x, y, kNone);
  panel.editor().mouse_up(x, y, MouseButton::kLeft, kNone);
  EXPECT_NEAR(panel.plain(Ovrin::kQuality), 0.1, 1e-12);
  expect_gesture(panel.handler().calls(), Ovrin::kQuality, panel.value(Ovrin::kQuality));
}

TEST(KnobInput, PressesAnnounceEditsAndRightClickAsksForTheHostMenu) {
  Panel panel;
  int x = 0;
  int y = 0;
  // A plain knob: only the gesture.
  panel.knob_centre(Ovrin::kSoftness, x, y);
  panel.editor().mouse_down(x, y, MouseButton::kLeft, kNone);
  panel.editor().mouse_up(x, y, MouseButton::kLeft, kNone);
  auto calls = panel.handler().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, Kind::kBeginEdit);
  EXPECT_EQ(calls[1].kind, Kind::kEndEdit);
  // A text knob's image: its value is sent again.
  panel.handler().clear();
  panel.knob_centre(Ovrin::kRelease, x, y);
  panel.editor().mouse_down(x, y, MouseButton::kLeft, kNone);
  panel.editor().mouse_up(x, y, MouseButton::kLeft, kNone);
  expect_gesture(panel.handler().calls(), Ovrin::kRelease, panel.value(Ovrin::kRelease));
  // The right button: the host's menu for that parameter, and nothing else.
  panel.handler().clear();
  int dummy = 0;
  panel.editor().set_event_view(&dummy);
  panel.editor().mouse_down(x, y, MouseButton::kRight, kNone);
  calls = panel.handler().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, Kind::kCreateContextMenu);
  EXPECT_EQ(calls[0].id, static_cast<vst3::ParamID>(Ovrin::kRelease));
  // The background has no parameter: nothing at all.
  panel.handler().clear();
  panel.editor().mouse_down(5, 5, MouseButton::kLeft, kNone);
  panel.editor().mouse_up(5, 5, MouseButton::kLeft, kNone);
  panel.editor().mouse_down(5, 5, MouseButton::kRight, kNone);
  EXPECT_TRUE(panel.handler().calls().empty());
}

// Opens the entry box of a text knob by a press on its value text.
void open_entry(Panel& panel, int parameter) {
  const auto& knob = dynamic_cast<const OvrinPlug::IKnobMultiControlText&>(panel.knob(parameter));
  const OvrinPlug::PixelRect area = knob.value_text_area();
  panel.editor().mouse_down(area.left + 10, area.top + 5, MouseButton::kLeft, kNone);
  panel.editor().mouse_up(area.left + 10, area.top + 5, MouseButton::kLeft, kNone);
  panel.handler().clear();
}

// Types text; returns the characters refused.
std::string type(Panel& panel, const std::string& text) {
  std::string refused;
  for (const char c : text)
    if (!panel.editor().key_down(Key::kCharacter, c, kNone)) refused += c;
  return refused;
}

TEST(ValueEntry, TypedValuesAreClampedIntoTheRangeAndSent) {
  struct Case {
    int parameter;
    const char* typed;
    const char* refused;
    double plain;
  };
  const Case cases[] = {
      {Ovrin::kThreshold, "-12.5", "", -12.5},
      {Ovrin::kAttack, "500", "", 100.0},    // above the range: its maximum
      {Ovrin::kAttack, "2x5e", "xe", 25.0},  // letters refused as typed
      {Ovrin::kMakeupGain, "+3.25", "", 3.25},
      {Ovrin::kPower, "12345678", "8", 100.0},  // seven characters at most
      {Ovrin::kRelease, ".", "", 1.0},          // no number: 0, clamped to the minimum
      {Ovrin::kSlope, "4-2", "", 4.0},          // its leading number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Panel panel;
    open_entry(panel, c.parameter);
    ASSERT_TRUE(panel.editor().text_entry_open());
    EXPECT_TRUE(panel.editor().text_entry_selected());
    EXPECT_EQ(type(panel, c.typed), c.refused);
    EXPECT_LE(panel.editor().text_entry().size(), 7u);
    EXPECT_TRUE(panel.editor().key_down(Key::kEnter, 0, kNone));
    EXPECT_FALSE(panel.editor().text_entry_open());
    EXPECT_NEAR(panel.plain(c.parameter), c.plain, 1e-9);
    expect_gesture(panel.handler().calls(), c.parameter, panel.value(c.parameter));
  }
}

TEST(ValueEntry, OpensWithTheCurrentNumberAndCancelsOrConfirmsByTheRules) {
  Panel panel;
  open_entry(panel, Ovrin::kPower);
  EXPECT_EQ(panel.editor().text_entry(), "10.0");
  // Backspace on the selection clears it; then it edits the text.
  EXPECT_TRUE(panel.editor().key_down(Key::kBackspace, 0, kNone));
  EXPECT_EQ(panel.editor().text_entry(), "");
  type(panel, "25");
  EXPECT_TRUE(panel.editor().key_down(Key::kBackspace, 0, kNone));
  EXPECT_EQ(panel.editor().text_entry(), "2");
  // Escape cancels: nothing is sent.
  EXPECT_TRUE(panel.editor().key_down(Key::kEscape, 0, kNone));
  EXPECT_FALSE(panel.editor().text_entry_open());
  EXPECT_TRUE(panel.handler().calls().empty());
  EXPECT_NEAR(panel.plain(Ovrin::kPower), 10.0, 1e-12);
  // So does a wheel turn, which then does nothing else.
  open_entry(panel, Ovrin::kPower);
  type(panel, "50");
  panel.editor().mouse_wheel(66, 80, 120, kNone);
  EXPECT_FALSE(panel.editor().text_entry_open());
  EXPECT_TRUE(panel.handler().calls().empty());
  // Keys go nowhere without a box.
  EXPECT_FALSE(panel.editor().key_down(Key::kCharacter, '5', kNone));
  // A press elsewhere confirms, and the press then acts as usual.
  open_entry(panel, Ovrin::kPower);
  type(panel, "50");
  panel.editor().mouse_down(5, 5, MouseButton::kLeft, kNone);
  EXPECT_NEAR(panel.plain(Ovrin::kPower), 50.0, 1e-12);
  // Losing the focus confirms too; the same value sends nothing.
  open_entry(panel, Ovrin::kPower);
  type(panel, "50.0");
  panel.editor().focus_lost();
  EXPECT_FALSE(panel.editor().text_entry_open());
  EXPECT_TRUE(panel.handler().calls().empty());
}

TEST(Redraw, OnlyChangedControlsAreRedrawnAtTheNextTick) {
  Panel panel;
  OvrinPlug::IGraphics& editor = panel.editor();
  const int slot = editor.open_view_slot();
  EXPECT_EQ(editor.take_dirty_area(slot), (OvrinPlug::PixelRect{0, 0, 1055, 155}));
  EXPECT_TRUE(editor.take_dirty_area(slot).empty());
  panel.plugin().show_parameter_value(Ovrin::kColor, 0.2);  // as from a block
  EXPECT_EQ(editor.take_dirty_area(slot), panel.knob(Ovrin::kColor).rect());
  // A second window has its own account.
  const int other = editor.open_view_slot();
  panel.plugin().show_parameter_value(Ovrin::kSlope, 0.2);
  EXPECT_EQ(editor.take_dirty_area(slot), panel.knob(Ovrin::kSlope).rect());
  EXPECT_EQ(editor.take_dirty_area(other), (OvrinPlug::PixelRect{0, 0, 1055, 155}));
  editor.close_view_slot(other);
  editor.close_view_slot(slot);
}

}  // namespace
}  // namespace OvrinTest
