#include "plugin/CompressorEditor.h"

#include <array>
#include <span>

#include "plugin/CompressorParameters.h"

namespace OvrinPlug {
// The PNG files of resources/img, built into the module (see CMakeLists.txt).
std::span<const unsigned char> embedded_metal_png();
std::span<const unsigned char> embedded_uni_small_png();
std::span<const unsigned char> embedded_bi_small_png();
}  // namespace OvrinPlug

namespace Ovrin {
namespace {

using OvrinPlug::BitmapStrip;
using OvrinPlug::IGraphics;

struct Images {
  BitmapStrip metal;
  BitmapStrip uni;  // knob for one-sided ranges
  BitmapStrip bi;   // knob for ranges centred on zero
};

const Images& images() {
  static const Images decoded{
      IGraphics::load_strip_image(OvrinPlug::embedded_metal_png(), 1),
      IGraphics::load_strip_image(OvrinPlug::embedded_uni_small_png(), 20),
      IGraphics::load_strip_image(OvrinPlug::embedded_bi_small_png(), 19),
  };
  return decoded;
}

enum class Knob { kPlain, kText };

struct KnobLayout {
  int parameter;
  Knob kind;
  bool centred;            // the bipolar strip
  const char* unit_label;  // text knobs: the editor's own unit, may be empty
};

// Left to right; the columns are 103 pixels apart from x 27.
constexpr std::array<KnobLayout, kParameterCount> kKnobs{{
    {kPower, Knob::kText, false, "ms"},
    {kAttack, Knob::kText, false, "ms"},
    {kRelease, Knob::kText, false, "ms"},
    {kThreshold, Knob::kText, false, "dB"},
    {kSlope, Knob::kText, false, ""},
    {kSoftness, Knob::kPlain, false, nullptr},
    {kColor, Knob::kPlain, true, nullptr},
    {kQuality, Knob::kPlain, false, nullptr},
    {kMakeupGain, Knob::kText, false, "dB"},
    {kDryWet, Knob::kPlain, true, nullptr},
}};

constexpr int kFirstColumn = 27;
constexpr int kColumnPitch = 103;
constexpr int kKnobTop = 40;
constexpr int kTextKnobBottom = 139;
constexpr double kDragDivisor = 4.0;

}  // namespace

std::unique_ptr<IGraphics> make_compressor_editor(OvrinPlug::EditorHost& host) {
  const Images& art = images();
  auto editor =
      std::make_unique<IGraphics>(host, kEditorWidth, kEditorHeight, kEditorFramesPerSecond);
  editor->add_background(art.metal);

  const OvrinPlug::TextStyle style;  // Verdana 10, bold, white, centred
  for (std::size_t i = 0; i < kKnobs.size(); ++i) {
    const KnobLayout& knob = kKnobs[i];
    const int x = kFirstColumn + kColumnPitch * static_cast<int>(i);
    const BitmapStrip& strip = knob.centred ? art.bi : art.uni;
    if (knob.kind == Knob::kText) {
      const OvrinPlug::PixelRect rect{x, kKnobTop, x + strip.frame_width(), kTextKnobBottom};
      editor->add_control(std::make_unique<OvrinPlug::IKnobMultiControlText>(
          *editor, rect, knob.parameter, strip, style, knob.unit_label,
          OvrinPlug::DragAxis::kVertical, kDragDivisor));
    } else {
      editor->add_control(std::make_unique<OvrinPlug::IKnobMultiControl>(
          *editor, x, kKnobTop, knob.parameter, strip, OvrinPlug::DragAxis::kVertical,
          kDragDivisor));
    }
  }
  return editor;
}

}  // namespace Ovrin
