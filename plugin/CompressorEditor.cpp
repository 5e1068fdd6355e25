#include "plugin/CompressorEditor.h"

#include <array>
#include <span>

#include "framework/editor/Resources.h"
#include "plugin/CompressorParameters.h"

namespace Ovrin {
namespace {

using OvrinPlug::BitmapStrip;
using OvrinPlug::IGraphics;

// Resource ids of the images (resources/images.rc).
constexpr int kMetalImage = 101;
constexpr int kUniKnobImage = 102;
constexpr int kBiKnobImage = 103;

struct Images {
  BitmapStrip metal;
  BitmapStrip uni;  // knob for one-sided ranges
  BitmapStrip bi;   // knob for ranges centred on zero
};

// A missing image fails like a damaged one: the editor cannot be built.
BitmapStrip load_image(void* module, int id, int frames) {
  return IGraphics::load_strip_image(OvrinPlug::png_resource(module, id), frames);
}

// Decoded from the first instance's module; every later one shares them.
const Images& images(void* module) {
  static const Images decoded{
      load_image(module, kMetalImage, 1),
      load_image(module, kUniKnobImage, 20),
      load_image(module, kBiKnobImage, 19),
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

std::unique_ptr<IGraphics> make_compressor_editor(OvrinPlug::EditorHost& host,
                                                  void* module_handle) {
  const Images& art = images(module_handle);
  auto editor = std::make_unique<IGraphics>(host, kEditorWidth, kEditorHeight,
                                            kEditorFramesPerSecond, module_handle);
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
