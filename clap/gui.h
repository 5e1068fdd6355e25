// The plug-in's editor window: embedded into a host window, or floating.
#pragma once

#include "clap/base.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtGui[] = "clap.gui";

// Window system names. x11 and win32 count physical pixels.
inline constexpr char kWindowApiX11[] = "x11";
inline constexpr char kWindowApiWin32[] = "win32";
inline constexpr char kWindowApiCocoa[] = "cocoa";
inline constexpr char kWindowApiWayland[] = "wayland";

// `api` tells which member of the handle is meant: an X11 window id, a Win32
// HWND, or a pointer. (unsigned long is 4 bytes on Win64; the union is 8.)
struct Window {
  const char* api;
  union {
    unsigned long x11;
    void* win32;
    void* cocoa;
    void* ptr;
  };
};
static_assert(sizeof(Window) == 16 && alignof(Window) == 8);

struct GuiResizeHints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};
static_assert(sizeof(GuiResizeHints) == 12 && alignof(GuiResizeHints) == 4);
static_assert(offsetof(GuiResizeHints, can_resize_vertically) == 1 &&
              offsetof(GuiResizeHints, preserve_aspect_ratio) == 2 &&
              offsetof(GuiResizeHints, aspect_ratio_width) == 4 &&
              offsetof(GuiResizeHints, aspect_ratio_height) == 8);

// All [main-thread]. The host's order: is_api_supported, create, then for an
// embedded window set_scale, can_resize, get_size or set_size, set_parent,
// show; hide and show; destroy. get_size only after create.
struct PluginGui {
  bool(CLAP_CALL* is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
  bool(CLAP_CALL* get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
  bool(CLAP_CALL* create)(const Plugin* plugin, const char* api, bool is_floating);
  void(CLAP_CALL* destroy)(const Plugin* plugin);
  bool(CLAP_CALL* set_scale)(const Plugin* plugin, double scale);
  bool(CLAP_CALL* get_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
  bool(CLAP_CALL* can_resize)(const Plugin* plugin);
  bool(CLAP_CALL* get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
  bool(CLAP_CALL* adjust_size)(const Plugin* plugin, std::uint32_t* width, std::uint32_t* height);
  bool(CLAP_CALL* set_size)(const Plugin* plugin, std::uint32_t width, std::uint32_t height);
  bool(CLAP_CALL* set_parent)(const Plugin* plugin, const Window* window);
  bool(CLAP_CALL* set_transient)(const Plugin* plugin, const Window* window);
  void(CLAP_CALL* suggest_title)(const Plugin* plugin, const char* title);
  bool(CLAP_CALL* show)(const Plugin* plugin);
  bool(CLAP_CALL* hide)(const Plugin* plugin);
};
static_assert(sizeof(PluginGui) == 120 && alignof(PluginGui) == 8);
static_assert(offsetof(PluginGui, get_preferred_api) == 8 && offsetof(PluginGui, create) == 16 &&
              offsetof(PluginGui, destroy) == 24 && offsetof(PluginGui, set_scale) == 32 &&
              offsetof(PluginGui, get_size) == 40 && offsetof(PluginGui, can_resize) == 48 &&
              offsetof(PluginGui, get_resize_hints) == 56 &&
              offsetof(PluginGui, adjust_size) == 64 && offsetof(PluginGui, set_size) == 72 &&
              offsetof(PluginGui, set_parent) == 80 && offsetof(PluginGui, set_transient) == 88 &&
              offsetof(PluginGui, suggest_title) == 96 && offsetof(PluginGui, show) == 104 &&
              offsetof(PluginGui, hide) == 112);

// [any-thread]; some hosts accept them on the main thread only, so call them
// there.
struct HostGui {
  void(CLAP_CALL* resize_hints_changed)(const Host* host);
  bool(CLAP_CALL* request_resize)(const Host* host, std::uint32_t width, std::uint32_t height);
  bool(CLAP_CALL* request_show)(const Host* host);
  bool(CLAP_CALL* request_hide)(const Host* host);
  void(CLAP_CALL* closed)(const Host* host, bool was_destroyed);
};
static_assert(sizeof(HostGui) == 40 && alignof(HostGui) == 8);
static_assert(offsetof(HostGui, request_resize) == 8 && offsetof(HostGui, request_show) == 16 &&
              offsetof(HostGui, request_hide) == 24 && offsetof(HostGui, closed) == 32);

}  // namespace clap
