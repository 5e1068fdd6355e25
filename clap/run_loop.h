// Timers and file descriptors serviced by the host's event loop on its main
// thread: how a window without a loop of its own (X11) is kept going.
#pragma once

#include "clap/base.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtTimerSupport[] = "clap.timer-support";
inline constexpr char kExtPosixFdSupport[] = "clap.posix-fd-support";

// [main-thread]
struct PluginTimerSupport {
  void(CLAP_CALL* on_timer)(const Plugin* plugin, Id timer_id);
};
static_assert(sizeof(PluginTimerSupport) == 8);

// [main-thread] The host may lengthen very short periods.
struct HostTimerSupport {
  bool(CLAP_CALL* register_timer)(const Host* host, std::uint32_t period_ms, Id* timer_id);
  bool(CLAP_CALL* unregister_timer)(const Host* host, Id timer_id);
};
static_assert(sizeof(HostTimerSupport) == 16 && offsetof(HostTimerSupport, unregister_timer) == 8);

// File descriptor interest; level-triggered.
inline constexpr std::uint32_t kPosixFdRead = 1;
inline constexpr std::uint32_t kPosixFdWrite = 2;
inline constexpr std::uint32_t kPosixFdError = 4;

// [main-thread]
struct PluginPosixFdSupport {
  void(CLAP_CALL* on_fd)(const Plugin* plugin, int fd, std::uint32_t flags);
};
static_assert(sizeof(PluginPosixFdSupport) == 8);

// [main-thread] A descriptor is registered once, then modified.
struct HostPosixFdSupport {
  bool(CLAP_CALL* register_fd)(const Host* host, int fd, std::uint32_t flags);
  bool(CLAP_CALL* modify_fd)(const Host* host, int fd, std::uint32_t flags);
  bool(CLAP_CALL* unregister_fd)(const Host* host, int fd);
};
static_assert(sizeof(HostPosixFdSupport) == 24 && offsetof(HostPosixFdSupport, modify_fd) == 8 &&
              offsetof(HostPosixFdSupport, unregister_fd) == 16);

}  // namespace clap
