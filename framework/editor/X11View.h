// The editor's window on Linux: a child of the host's X window, on an X
// connection of its own, driven entirely by the run loop the format's host
// side supplies (the connection's descriptor and a timer at the editor's
// frame rate). Nothing touches X before open().
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/editor/IGraphics.h"
#include "framework/editor/RunLoop.h"

namespace OvrinPlug {

class X11View final : private RunLoop::Client {
 public:
  // `view` is handed to the editor with every event (for the host's menus).
  X11View(IGraphics& graphics, void* view);
  ~X11View();
  X11View(const X11View&) = delete;
  X11View& operator=(const X11View&) = delete;

  // [main-thread] Connects to the display of $DISPLAY, creates the window
  // inside `parent` (an XID) and registers with `run_loop`, which must stay
  // until close(). False, with nothing left open or registered, when any step
  // fails, a parent that the X server does not know and an editor image that
  // does not decode included.
  bool open(std::uintptr_t parent, RunLoop& run_loop);
  // [main-thread] Unregisters, destroys the window and disconnects. Safe to repeat.
  void close();
  bool is_open() const { return display_ != nullptr; }
  // The window's XID, 0 when closed.
  std::uintptr_t window() const { return window_; }

  // [main-thread] Handles every pending event, then redraws what changed.
  void pump();

 private:
  struct Native;

  // The descriptor and the timer do the same: the timer also drains events,
  // since some hosts' descriptor notification never fires.
  void on_run_loop() override;

  void handle_event(void* event);
  void present(const PixelRect& area);

  IGraphics& graphics_;
  void* view_;
  void* display_ = nullptr;  // Display*
  std::uintptr_t window_ = 0;
  Native* native_ = nullptr;
  RunLoop* run_loop_ = nullptr;
  int slot_ = -1;
  Image frame_;
  // Double-click detection.
  unsigned long last_press_time_ = 0;
  int last_press_x_ = -100;
  int last_press_y_ = -100;
};

}  // namespace OvrinPlug
