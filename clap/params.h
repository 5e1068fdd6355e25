// Parameters: their description, plain values and texts, and the flush that
// applies parameter events outside processing.
#pragma once

#include "clap/base.h"
#include "clap/events.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtParams[] = "clap.params";

// Parameter flags.
inline constexpr std::uint32_t kParamIsStepped = 1;
inline constexpr std::uint32_t kParamIsPeriodic = 2;
inline constexpr std::uint32_t kParamIsHidden = 4;
inline constexpr std::uint32_t kParamIsReadonly = 8;
inline constexpr std::uint32_t kParamIsBypass = 16;  // stepped, 0 off, 1 on; at most one
inline constexpr std::uint32_t kParamIsAutomatable = 32;
inline constexpr std::uint32_t kParamIsAutomatablePerNoteId = 64;
inline constexpr std::uint32_t kParamIsAutomatablePerKey = 128;
inline constexpr std::uint32_t kParamIsAutomatablePerChannel = 256;
inline constexpr std::uint32_t kParamIsAutomatablePerPort = 512;
inline constexpr std::uint32_t kParamIsModulatable = 1024;
inline constexpr std::uint32_t kParamIsModulatablePerNoteId = 2048;
inline constexpr std::uint32_t kParamIsModulatablePerKey = 4096;
inline constexpr std::uint32_t kParamIsModulatablePerChannel = 8192;
inline constexpr std::uint32_t kParamIsModulatablePerPort = 16384;
inline constexpr std::uint32_t kParamRequiresProcess = 32768;
inline constexpr std::uint32_t kParamIsEnum = 65536;

// Values are plain, in [min_value, max_value] (both finite). `module` is a
// '/'-separated group path. The cookie comes back in events (or null).
struct ParamInfo {
  Id id;
  std::uint32_t flags;
  void* cookie;
  char name[kNameSize];
  char module[kPathSize];
  double min_value;
  double max_value;
  double default_value;
};
static_assert(sizeof(ParamInfo) == 1320 && alignof(ParamInfo) == 8);
static_assert(offsetof(ParamInfo, flags) == 4 && offsetof(ParamInfo, cookie) == 8 &&
              offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
              offsetof(ParamInfo, min_value) == 1296 && offsetof(ParamInfo, max_value) == 1304 &&
              offsetof(ParamInfo, default_value) == 1312);

// All [main-thread] but flush, which is [audio-thread & active] or
// [main-thread & !active], never beside process. value_to_text writes a
// NUL-terminated UTF-8 text within `capacity` bytes.
struct PluginParams {
  std::uint32_t(CLAP_CALL* count)(const Plugin* plugin);
  bool(CLAP_CALL* get_info)(const Plugin* plugin, std::uint32_t index, ParamInfo* info);
  bool(CLAP_CALL* get_value)(const Plugin* plugin, Id param_id, double* value);
  bool(CLAP_CALL* value_to_text)(const Plugin* plugin, Id param_id, double value, char* text,
                                 std::uint32_t capacity);
  bool(CLAP_CALL* text_to_value)(const Plugin* plugin, Id param_id, const char* text,
                                 double* value);
  void(CLAP_CALL* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};
static_assert(sizeof(PluginParams) == 48 && alignof(PluginParams) == 8);
static_assert(offsetof(PluginParams, get_info) == 8 && offsetof(PluginParams, get_value) == 16 &&
              offsetof(PluginParams, value_to_text) == 24 &&
              offsetof(PluginParams, text_to_value) == 32 && offsetof(PluginParams, flush) == 40);

// Rescan flags; "all" only while inactive.
inline constexpr std::uint32_t kParamRescanValues = 1;
inline constexpr std::uint32_t kParamRescanText = 2;
inline constexpr std::uint32_t kParamRescanInfo = 4;
inline constexpr std::uint32_t kParamRescanAll = 8;

// Clear flags.
inline constexpr std::uint32_t kParamClearAll = 1;
inline constexpr std::uint32_t kParamClearAutomations = 2;
inline constexpr std::uint32_t kParamClearModulations = 4;

// rescan and clear [main-thread]; request_flush [any-thread] but never from
// the audio thread: the host then calls process or flush.
struct HostParams {
  void(CLAP_CALL* rescan)(const Host* host, std::uint32_t flags);
  void(CLAP_CALL* clear)(const Host* host, Id param_id, std::uint32_t flags);
  void(CLAP_CALL* request_flush)(const Host* host);
};
static_assert(sizeof(HostParams) == 24 && offsetof(HostParams, clear) == 8 &&
              offsetof(HostParams, request_flush) == 16);

}  // namespace clap
