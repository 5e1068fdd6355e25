// One process call: the block's audio buffers, events and timing.
#pragma once

#include "clap/base.h"
#include "clap/events.h"

namespace clap {

// One port's channels. Exactly one of data32 and data64 is set; a bit of
// constant_mask says that channel holds one value throughout (a hint: the
// buffer is filled all the same). `latency` is the host's, to or from its
// audio interface.
struct AudioBuffer {
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  std::uint64_t constant_mask;
};
static_assert(sizeof(AudioBuffer) == 32 && alignof(AudioBuffer) == 8);
static_assert(offsetof(AudioBuffer, data64) == 8 && offsetof(AudioBuffer, channel_count) == 16 &&
              offsetof(AudioBuffer, latency) == 20 && offsetof(AudioBuffer, constant_mask) == 24);

// Every pointer reachable from it is valid only during the call. The buffer
// arrays hold one entry per port, in the order the audio-ports extension
// lists them. `steady_time` is a frame counter, -1 when unknown. `transport`
// is null for a free-running host.
struct Process {
  std::int64_t steady_time;
  std::uint32_t frames_count;
  const EventTransport* transport;
  const AudioBuffer* audio_inputs;
  AudioBuffer* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const InputEvents* in_events;
  const OutputEvents* out_events;
};
static_assert(sizeof(Process) == 64 && alignof(Process) == 8);
static_assert(offsetof(Process, frames_count) == 8 && offsetof(Process, transport) == 16 &&
              offsetof(Process, audio_inputs) == 24 && offsetof(Process, audio_outputs) == 32 &&
              offsetof(Process, audio_inputs_count) == 40 &&
              offsetof(Process, audio_outputs_count) == 44 && offsetof(Process, in_events) == 48 &&
              offsetof(Process, out_events) == 56);

// What process answers. After an error the host discards the output.
inline constexpr std::int32_t kProcessError = 0;
inline constexpr std::int32_t kProcessContinue = 1;
inline constexpr std::int32_t kProcessContinueIfNotQuiet = 2;
inline constexpr std::int32_t kProcessTail = 3;  // the tail extension decides
inline constexpr std::int32_t kProcessSleep = 4;

}  // namespace clap
