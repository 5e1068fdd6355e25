// The audio ports of a plug-in: how many, their channels and which pairs may
// share buffers.
#pragma once

#include "clap/base.h"
#include "clap/plugin.h"

namespace clap {

inline constexpr char kExtAudioPorts[] = "clap.audio-ports";

inline constexpr char kPortMono[] = "mono";
inline constexpr char kPortStereo[] = "stereo";

// Port flags. At most one main input and one main output, each at index 0.
inline constexpr std::uint32_t kAudioPortIsMain = 1;
inline constexpr std::uint32_t kAudioPortSupports64Bits = 2;
inline constexpr std::uint32_t kAudioPortPrefers64Bits = 4;
inline constexpr std::uint32_t kAudioPortRequiresCommonSampleSize = 8;

// `in_place_pair` names the port of the other direction that may get the same
// memory, or kInvalidId. Input and output ids may overlap.
struct AudioPortInfo {
  Id id;
  char name[kNameSize];
  std::uint32_t flags;
  std::uint32_t channel_count;
  const char* port_type;  // kPortMono, kPortStereo, or null when unspecified
  Id in_place_pair;
};
static_assert(sizeof(AudioPortInfo) == 288 && alignof(AudioPortInfo) == 8);
static_assert(offsetof(AudioPortInfo, name) == 4 && offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, channel_count) == 264 &&
              offsetof(AudioPortInfo, port_type) == 272 &&
              offsetof(AudioPortInfo, in_place_pair) == 280);

// [main-thread] The ports may change only while inactive.
struct PluginAudioPorts {
  std::uint32_t(CLAP_CALL* count)(const Plugin* plugin, bool is_input);
  bool(CLAP_CALL* get)(const Plugin* plugin, std::uint32_t index, bool is_input,
                       AudioPortInfo* info);
};
static_assert(sizeof(PluginAudioPorts) == 16 && offsetof(PluginAudioPorts, get) == 8);

// Rescan flags: all but names only while inactive.
inline constexpr std::uint32_t kAudioPortsRescanNames = 1;
inline constexpr std::uint32_t kAudioPortsRescanFlags = 2;
inline constexpr std::uint32_t kAudioPortsRescanChannelCount = 4;
inline constexpr std::uint32_t kAudioPortsRescanPortType = 8;
inline constexpr std::uint32_t kAudioPortsRescanInPlacePair = 16;
inline constexpr std::uint32_t kAudioPortsRescanList = 32;

// [main-thread]
struct HostAudioPorts {
  bool(CLAP_CALL* is_rescan_flag_supported)(const Host* host, std::uint32_t flag);
  void(CLAP_CALL* rescan)(const Host* host, std::uint32_t flags);
};
static_assert(sizeof(HostAudioPorts) == 16 && offsetof(HostAudioPorts, rescan) == 8);

}  // namespace clap
