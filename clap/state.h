// Saving and loading a plug-in's state through the host's byte streams.
#pragma once

#include "clap/base.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtState[] = "clap.state";

// read answers the bytes read, 0 at the end, -1 on error; write the bytes
// written or -1. Both may move fewer bytes than asked: loop.
struct IStream {
  void* ctx;
  std::int64_t(CLAP_CALL* read)(const IStream* stream, void* buffer, std::uint64_t size);
};
static_assert(sizeof(IStream) == 16 && offsetof(IStream, read) == 8);

struct OStream {
  void* ctx;
  std::int64_t(CLAP_CALL* write)(const OStream* stream, const void* buffer, std::uint64_t size);
};
static_assert(sizeof(OStream) == 16 && offsetof(OStream, write) == 8);

// [main-thread]
struct PluginState {
  bool(CLAP_CALL* save)(const Plugin* plugin, const OStream* stream);
  bool(CLAP_CALL* load)(const Plugin* plugin, const IStream* stream);
};
static_assert(sizeof(PluginState) == 16 && offsetof(PluginState, load) == 8);

// [main-thread]
struct HostState {
  void(CLAP_CALL* mark_dirty)(const Host* host);
};
static_assert(sizeof(HostState) == 8);

}  // namespace clap
