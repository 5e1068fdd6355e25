// What the editor's controls need from the plug-in they belong to: the
// parameters' texts and the way edits go out. The core implements it (IPlug);
// how an edit reaches the host is each format adapter's part (HostEditLink).
#pragma once

#include <cstddef>

namespace OvrinPlug {

class EditorHost {
 public:
  // [main-thread] A control bound to parameter `index` is grabbed / let go.
  virtual void begin_edit(int index) = 0;
  virtual void end_edit(int index) = 0;
  // [main-thread] The control moved to `normalized`: store, tell the host, apply.
  virtual void edit_parameter(int index, double normalized) = 0;
  // [main-thread] The parameter's current value as display text ("10.0").
  virtual void parameter_text(int index, char* out, std::size_t size) const = 0;
  // [main-thread] Typed text as a normalised value: its leading decimal number
  // (none gives 0), clamped into the parameter's range.
  virtual double parse_parameter_text(int index, const char* text) const = 0;
  // [main-thread] The host's context menu for the parameter at window point
  // (x, y) of the view `view`, if the host offers one.
  virtual void popup_parameter_menu(int index, int x, int y, void* view) = 0;

 protected:
  ~EditorHost() = default;
};

}  // namespace OvrinPlug
