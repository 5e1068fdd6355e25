// The editor's window on Windows: a child of the host's HWND, run by the
// host's message loop on its UI thread. A window timer at the editor's frame
// rate redraws what changed; mouse and key messages become the editor's
// events. The window class is registered with the module's handle while a
// window of this module is open, and taken out again after the last one.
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

  // [main-thread] Creates the window at (0, 0) inside `parent` (an HWND) and
  // draws it whole. False, with nothing left open, when `parent` is no window,
  // an editor image does not decode, or any step fails.
  bool open(std::uintptr_t parent);
  // [main-thread] Stops the timer and destroys the window. Safe to repeat, also
  // after the host has destroyed its window (and ours with it).
  void close();
  bool is_open() const { return window_ != 0; }
  // The window's HWND, 0 when closed.
  std::uintptr_t window() const { return window_; }

 private:
  struct Procedure;

  // [main-thread] One window message; true when it was handled here.
  bool handle(unsigned message, std::uintptr_t wparam, std::intptr_t lparam, std::intptr_t& result);
  void tick();
  void paint();
  // After an event: the keyboard goes back to the window that had it once a
  // value box it was taken for has closed.
  void return_focus();
  // The window was destroyed (by us or with its parent).
  void forget_window();

  IGraphics& graphics_;
  void* view_;
  std::uintptr_t window_ = 0;
  void* module_ = nullptr;  // HMODULE the class is registered with
  int slot_ = -1;
  bool capturing_ = false;
  std::uintptr_t focus_before_entry_ = 0;  // HWND, while a value box has the keyboard
  Image frame_;
};

}  // namespace OvrinPlug
