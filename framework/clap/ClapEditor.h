// The plug-in's editor as a CLAP gui: a window of fixed size embedded in the
// host's window (X11 on Linux, Win32 on Windows). On Linux the host's
// timer-support and posix-fd-support drive it from the host's main loop; a
// host without both gets no X11 editor (set_parent refuses).
//
// Thread contract: everything [main-thread].
#pragma once

#include <cstdint>
#include <string_view>

#include "clap/gui.h"
#include "clap/run_loop.h"
#include "framework/editor/IGraphics.h"
#include "framework/editor/PlatformView.h"

namespace OvrinPlug {

class IPlugCLAP;
class ClapRunLoop;

class ClapEditor {
 public:
  ClapEditor(IPlugCLAP& plugin, IGraphics& graphics);
  ~ClapEditor();
  ClapEditor(const ClapEditor&) = delete;
  ClapEditor& operator=(const ClapEditor&) = delete;

  // The window system this build embeds in ("x11" or "win32").
  static const char* platform_api();
  static bool supports(const char* api) { return clap::id_equal(api, platform_api()); }
  // The gui, timer-support and posix-fd-support tables; null for other ids.
  static const void* extension(std::string_view id);

  std::uint32_t width() const;
  std::uint32_t height() const;
  // Opens the window inside `window` (of our api). False when already open,
  // for another api, or when the window cannot be made.
  bool set_parent(const clap::Window* window);
  // Opens again in the last parent / closes (the host may show it later).
  bool show();
  bool hide();
  bool is_open() const { return window_.is_open(); }
  std::uintptr_t window() const { return window_.window(); }

  void on_timer(clap::Id timer);
  void on_fd(int fd, std::uint32_t flags);
  void on_main_thread() {}

 private:
  bool open();

  IGraphics& graphics_;
  PlatformView window_;
  std::uintptr_t parent_ = 0;
  ClapRunLoop* run_loop_ = nullptr;  // one reference, ours (Linux)
};

}  // namespace OvrinPlug
