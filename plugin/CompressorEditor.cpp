#include "plugin/CompressorEditor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "framework/editor/Resources.h"
#include "plugin/CompressorParameters.h"
#include "plugin/StereoCompressorParameters.h"
#include "plugin/StereoPanelLayout.h"

namespace Ovrin {
namespace {

using OvrinPlug::BitmapStrip;
using OvrinPlug::IGraphics;

// Resource ids of the images (resources/images.rc).
constexpr int kMetalImage = 101;
constexpr int kUniKnobImage = 102;
constexpr int kBiKnobImage = 103;
constexpr int kStereoMetalImage = 104;
constexpr int kSidechainSwitchImage = 105;
constexpr int kMeterLitImage = 106;

struct Images {
  BitmapStrip metal;
  BitmapStrip uni;  // knob for one-sided ranges
  BitmapStrip bi;   // knob for ranges centred on zero
  BitmapStrip stereo_metal;
  BitmapStrip sidechain_switch;
  BitmapStrip meter_lit;
};

// A missing image, or one whose header is damaged, fails the editor's
// construction; damaged pixels refuse the first view (IGraphics::decode_images).
BitmapStrip load_image(void* module, int id, int frames) {
  return IGraphics::load_strip_image(OvrinPlug::png_resource(module, id), frames);
}

// Sized from the first instance's module; every later one shares them, and
// with them the pixels, decoded once when a view first needs them.
const Images& images(void* module) {
  static const Images decoded{
      load_image(module, kMetalImage, 1),
      load_image(module, kUniKnobImage, 20),
      load_image(module, kBiKnobImage, 19),
      load_image(module, kStereoMetalImage, 1),
      load_image(module, kSidechainSwitchImage, kSidechainSwitchFrames),
      load_image(module, kMeterLitImage, 1),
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

// The gain-reduction meter: the lit segments drawn over the background's dark
// ones, up to the reading, which falls back slowly (MeterBallistics).
class MeterControl final : public OvrinPlug::IControl {
 public:
  MeterControl(IGraphics& graphics, BitmapStrip lit, GainReductionMeter& meter)
      : IControl(graphics, {kMeterRect.left, kMeterRect.top, kMeterRect.left + lit.width,
                            kMeterRect.top + lit.height}),
        lit_(std::move(lit)),
        meter_(meter) {}

  void on_tick() override {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - last_tick_).count();
    last_tick_ = now;
    const double shown = ballistics_.update(meter_.take_peak(), elapsed);
    const int lit = std::min(meter_lit_segments(shown), kMeterSegments);
    if (lit == lit_segments_) return;
    lit_segments_ = lit;
    mark_dirty();
  }
  void draw(OvrinPlug::Image& target, const OvrinPlug::PixelRect& clip) override {
    if (!lit_.image || lit_segments_ <= 0) return;
    const int width = std::min(lit_segments_ * kMeterSegmentPitch, lit_.width);
    OvrinPlug::blend(target, *lit_.image, {0, 0, width, lit_.height}, rect().left, rect().top,
                     clip);
  }
  bool decode_images() const override { return lit_.decode(); }

 private:
  BitmapStrip lit_;
  GainReductionMeter& meter_;
  MeterBallistics ballistics_;
  std::chrono::steady_clock::time_point last_tick_ = std::chrono::steady_clock::now();
  int lit_segments_ = 0;
};

// The panel without its background: the row of knobs.
std::unique_ptr<IGraphics> make_panel(OvrinPlug::EditorHost& host, void* module_handle,
                                      const BitmapStrip& background) {
  const Images& art = images(module_handle);
  auto editor = std::make_unique<IGraphics>(host, kEditorWidth, kEditorHeight,
                                            kEditorFramesPerSecond, module_handle);
  editor->add_background(background);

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

}  // namespace

std::unique_ptr<IGraphics> make_compressor_editor(OvrinPlug::EditorHost& host,
                                                  void* module_handle) {
  return make_panel(host, module_handle, images(module_handle).metal);
}

std::unique_ptr<IGraphics> make_stereo_compressor_editor(OvrinPlug::EditorHost& host,
                                                         void* module_handle,
                                                         GainReductionMeter& meter) {
  const Images& art = images(module_handle);
  auto editor = make_panel(host, module_handle, art.stereo_metal);
  editor->add_control(std::make_unique<OvrinPlug::ISwitchControl>(
      *editor, kSidechainSwitchRect.left, kSidechainSwitchRect.top, art.sidechain_switch,
      kSidechain));
  editor->add_control(std::make_unique<MeterControl>(*editor, art.meter_lit, meter));
  return editor;
}

}  // namespace Ovrin
