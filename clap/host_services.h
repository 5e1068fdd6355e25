// What a host may tell a plug-in about its threads, and where a plug-in may
// send log messages.
#pragma once

#include "clap/base.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtThreadCheck[] = "clap.thread-check";
inline constexpr char kExtLog[] = "clap.log";

// [any-thread]
struct HostThreadCheck {
  bool(CLAP_CALL* is_main_thread)(const Host* host);
  bool(CLAP_CALL* is_audio_thread)(const Host* host);
};
static_assert(sizeof(HostThreadCheck) == 16 && offsetof(HostThreadCheck, is_audio_thread) == 8);

inline constexpr std::int32_t kLogDebug = 0;
inline constexpr std::int32_t kLogInfo = 1;
inline constexpr std::int32_t kLogWarning = 2;
inline constexpr std::int32_t kLogError = 3;
inline constexpr std::int32_t kLogFatal = 4;
inline constexpr std::int32_t kLogHostMisbehaving = 5;
inline constexpr std::int32_t kLogPluginMisbehaving = 6;

// [any-thread]
struct HostLog {
  void(CLAP_CALL* log)(const Host* host, std::int32_t severity, const char* message);
};
static_assert(sizeof(HostLog) == 8);

}  // namespace clap
