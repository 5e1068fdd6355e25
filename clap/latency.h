// The plug-in's latency, its tail, and whether it may process offline.
#pragma once

#include "clap/base.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtLatency[] = "clap.latency";
inline constexpr char kExtTail[] = "clap.tail";
inline constexpr char kExtRender[] = "clap.render";

// [main-thread & (being activated or active)] Frames.
struct PluginLatency {
  std::uint32_t(CLAP_CALL* get)(const Plugin* plugin);
};
static_assert(sizeof(PluginLatency) == 8);

// [main-thread & being activated]: only from inside activate.
struct HostLatency {
  void(CLAP_CALL* changed)(const Host* host);
};
static_assert(sizeof(HostLatency) == 8);

// [main-thread or audio-thread] Frames; INT32_MAX or more means endless.
struct PluginTail {
  std::uint32_t(CLAP_CALL* get)(const Plugin* plugin);
};
static_assert(sizeof(PluginTail) == 8);

// [audio-thread]
struct HostTail {
  void(CLAP_CALL* changed)(const Host* host);
};
static_assert(sizeof(HostTail) == 8);

inline constexpr std::int32_t kRenderRealtime = 0;  // the default
inline constexpr std::int32_t kRenderOffline = 1;

// [main-thread] set answers whether the mode was applied.
struct PluginRender {
  bool(CLAP_CALL* has_hard_realtime_requirement)(const Plugin* plugin);
  bool(CLAP_CALL* set)(const Plugin* plugin, std::int32_t mode);
};
static_assert(sizeof(PluginRender) == 16 && offsetof(PluginRender, set) == 8);

}  // namespace clap
