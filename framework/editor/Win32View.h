// The editor's window on Windows: a child of the host's HWND.
// (Placeholder until the Win32 window lands: it opens nothing.)
#pragma once

#include <cstdint>

#include "framework/editor/IGraphics.h"

namespace OvrinPlug {

class Win32View {
 public:
  // `view` is handed to the editor with every event (for the host's menus).
  Win32View(IGraphics& graphics, void* view);
  ~Win32View();
  Win32View(const Win32View&) = delete;
  Win32View& operator=(const Win32View&) = delete;

  // [ui-thread] Creates the window inside `parent` (an HWND). False, with
  // nothing left open, when any step fails.
  bool open(std::uintptr_t parent);
  // [ui-thread] Destroys the window. Safe to repeat.
  void close();
  bool is_open() const { return window_ != 0; }
  // The window's HWND, 0 when closed.
  std::uintptr_t window() const { return window_; }

 private:
  IGraphics& graphics_;
  void* view_;
  std::uintptr_t window_ = 0;
};

}  // namespace OvrinPlug
