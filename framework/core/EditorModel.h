// What the core asks of an editor. The editor layer implements it and the
// plug-in installs it with IPlug::install_editor; without one the plug-in
// simply has no editor.
#pragma once

namespace OvrinPlug {

class EditorModel {
 public:
  virtual ~EditorModel() = default;

  // [any-thread & locked] Every control bound to parameter `index` takes the
  // normalised value. Called from process() too, so it must not allocate,
  // block or do I/O; drawing happens later on the main thread.
  virtual void show_parameter_value(int index, double normalized) = 0;
};

}  // namespace OvrinPlug
