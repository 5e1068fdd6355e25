// The plug-in's editor as a CLAP gui: a window of fixed size embedded in the
// host's window (X11 on Linux, Win32 on Windows). On Linux the host's
// timer-support and posix-fd-support are the window's run loop; a host
// without both gets no X11 editor (set_parent refuses). Tags:
// framework/core/Threads.h; everything here is [main-thread].
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "clap/gui.h"
#include "clap/run_loop.h"
#include "framework/editor/IGraphics.h"
#include "framework/editor/RunLoop.h"
#if defined(_WIN32)
#include "framework/editor/Win32View.h"
#else
#include "framework/editor/X11View.h"
#endif

namespace OvrinPlug {

class IPlugCLAP;

class ClapEditor final : private RunLoop {
 public:
  ClapEditor(IPlugCLAP& plugin, IGraphics& graphics);
  ~ClapEditor();
  ClapEditor(const ClapEditor&) = delete;
  ClapEditor& operator=(const ClapEditor&) = delete;

  // The window system this build embeds in ("x11" or "win32").
  static const char* platform_api();
  static bool supports(const char* api) { return clap::id_equal(api, platform_api()); }
  // The gui table, and on Linux the timer-support and posix-fd-support
  // tables; null for other ids.
  static const void* extension(std::string_view id);

  std::uint32_t width() const { return static_cast<std::uint32_t>(graphics_.width()); }
  std::uint32_t height() const { return static_cast<std::uint32_t>(graphics_.height()); }
  // Opens the window inside `window` (of our api). False when already open,
  // for another api, or when the window cannot be made.
  bool set_parent(const clap::Window* window);
  // Opens again in the last parent / closes; the host may show it again.
  bool show();
  bool hide();
  bool is_open() const { return window_.is_open(); }

  // The host's main loop calls back.
  void on_timer(clap::Id timer);
  void on_fd(int fd);

 private:
  bool open();
  bool host_loop_available() const;

  // ---- RunLoop over the host's timers and descriptors ----
  bool watch_fd(Client& client, int fd) override;
  bool start_timer(Client& client, unsigned interval_ms) override;
  void forget(Client& client) override;

  struct Fd {
    Client* client;
    int fd;
  };
  struct Timer {
    Client* client;
    clap::Id id;
  };

  IPlugCLAP& plugin_;
  IGraphics& graphics_;
#if defined(_WIN32)
  Win32View window_;
#else
  X11View window_;
#endif
  std::uintptr_t parent_ = 0;
  std::vector<Fd> fds_;
  std::vector<Timer> timers_;
};

}  // namespace OvrinPlug
