// The LV2 UI (ui:X11UI): the plug-in's editor as a child of the host's window
// (the ui:parent feature), drawn and fed with events from the host's idle
// calls (ui:idleInterface). It has no window of its own, so it offers no
// ui:showInterface: a host without a window to give shows its own controls.
// The UI keeps its own plug-in object for the parameter values the host
// reports (port_event) and sends the editor's edits back as port writes.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>
#include <memory>

#include "framework/editor/IGraphics.h"
#include "framework/editor/RunLoop.h"
#include "framework/editor/X11View.h"
#include "framework/lv2/IPlugLV2.h"

namespace OvrinPlug {

// The window registers with a run loop; under LV2 the host's idle calls
// (ui:idleInterface) are the loop, so registrations are only acknowledged.
class IdleRunLoop final : public RunLoop {
 public:
  bool watch_fd(Client&, int) override { return true; }
  bool start_timer(Client&, unsigned) override { return true; }
  void forget(Client&) override {}
};

class IPlugLV2View {
 public:
  // [main-thread] `plugin` is the UI's own instance; `graphics` its editor.
  IPlugLV2View(std::unique_ptr<IPlugLV2> plugin, IGraphics& graphics, std::uintptr_t parent);
  ~IPlugLV2View();
  IPlugLV2View(const IPlugLV2View&) = delete;
  IPlugLV2View& operator=(const IPlugLV2View&) = delete;

  // [main-thread] Opens the window inside the parent; false when X refuses.
  bool open();
  std::uintptr_t window() const { return window_.window(); }
  // [main-thread] Handles pending events and redraws what changed.
  void idle() { window_.pump(); }
  IPlugLV2& plugin() { return *plugin_; }

 private:
  std::unique_ptr<IPlugLV2> plugin_;
  IdleRunLoop run_loop_;
  X11View window_;
  std::uintptr_t parent_;
};

}  // namespace OvrinPlug
