// An initialised compressor instance in-process with a recording handler, and
// its editor, for driving the panel without a window.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/editor/IGraphics.h"
#include "hosting/host_objects.h"
#include "plugin/CompressorParameters.h"
#include "framework/vst3/IPlugVST3.h"
#include "plugin/OvrinColoredCompressor.h"

namespace OvrinTest {

using Ovrin::hosting::ComponentHandler;

class Panel {
 public:
  Panel()
      : app_(Ovrin::hosting::make_host_object<Ovrin::hosting::HostApplication>()),
        handler_(Ovrin::hosting::make_host_object<ComponentHandler>()),
        vst3_(new OvrinPlug::IPlugVST3(
            std::make_unique<Ovrin::OvrinColoredCompressor>(OvrinPlug::InstanceContext{}))),
        plugin_(static_cast<Ovrin::OvrinColoredCompressor*>(&vst3_->plugin())) {
    vst3_->initialize(app_->unknown());
    vst3_->setComponentHandler(handler_.get());
    handler_->clear();
  }
  ~Panel() {
    vst3_->terminate();
    vst3_->release();
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  Ovrin::OvrinColoredCompressor& plugin() { return *plugin_; }
  OvrinPlug::IPlugVST3& vst3() { return *vst3_; }
  ComponentHandler& handler() { return *handler_; }
  OvrinPlug::IGraphics& editor() { return *dynamic_cast<OvrinPlug::IGraphics*>(plugin_->editor()); }
  // Control 0 is the background; knob i is control i + 1.
  OvrinPlug::IControl& knob(int parameter) {
    return *editor().controls()[static_cast<std::size_t>(parameter) + 1];
  }
  // The centre of a knob's image, where presses and drags start.
  void knob_centre(int parameter, int& x, int& y) {
    const OvrinPlug::PixelRect& r = knob(parameter).rect();
    x = r.left + 39;
    y = r.top + 39;
  }
  double value(int parameter) { return plugin_->parameter(parameter).normalized(); }
  double plain(int parameter) { return plugin_->parameter_value(parameter); }

 private:
  Ovrin::hosting::ComPtr<Ovrin::hosting::HostApplication> app_;
  Ovrin::hosting::ComPtr<ComponentHandler> handler_;
  OvrinPlug::IPlugVST3* vst3_;
  Ovrin::OvrinColoredCompressor* plugin_;
};

// What the background and a knob frame give at a control's place, without
// the control: the reference the panel's pixels are compared with.
inline OvrinPlug::Image expected_knob(OvrinPlug::IGraphics& editor,
                                      const OvrinPlug::PixelRect& area,
                                      const OvrinPlug::BitmapStrip& strip, int frame) {
  const auto& background =
      dynamic_cast<const OvrinPlug::IBitmapControl&>(*editor.controls()[0]).strip();
  OvrinPlug::Image out = background.image->crop(area);
  OvrinPlug::blend(out, *strip.image, strip.frame_rect(frame), 0, 0, out.bounds());
  return out;
}

// Number of pixels that differ between two images of the same size.
inline int differing_pixels(const OvrinPlug::Image& a, const OvrinPlug::Image& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) count += a.pixels[i] != b.pixels[i];
  return count;
}

}  // namespace OvrinTest
