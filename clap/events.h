// Events: the common header, the parameter and transport events, and the
// input and output lists a process or flush call carries.
#pragma once

#include "clap/base.h"

namespace clap {

// Every event starts with this header; `size` covers the whole event, so an
// event can be copied by its size alone. `time` is the frame in the block.
struct EventHeader {
  std::uint32_t size;
  std::uint32_t time;
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};
static_assert(sizeof(EventHeader) == 16 && alignof(EventHeader) == 4);
static_assert(offsetof(EventHeader, time) == 4 && offsetof(EventHeader, space_id) == 8 &&
              offsetof(EventHeader, type) == 10 && offsetof(EventHeader, flags) == 12);

// The space of the core event types below. Types of another space mean
// something else: check the space before the type.
inline constexpr std::uint16_t kCoreEventSpaceId = 0;

// Header flags.
inline constexpr std::uint32_t kEventIsLive = 1;
inline constexpr std::uint32_t kEventDontRecord = 2;

// Core event types.
inline constexpr std::uint16_t kEventNoteOn = 0;
inline constexpr std::uint16_t kEventNoteOff = 1;
inline constexpr std::uint16_t kEventNoteChoke = 2;
inline constexpr std::uint16_t kEventNoteEnd = 3;
inline constexpr std::uint16_t kEventNoteExpression = 4;
inline constexpr std::uint16_t kEventParamValue = 5;
inline constexpr std::uint16_t kEventParamMod = 6;
inline constexpr std::uint16_t kEventParamGestureBegin = 7;
inline constexpr std::uint16_t kEventParamGestureEnd = 8;
inline constexpr std::uint16_t kEventTransport = 9;
inline constexpr std::uint16_t kEventMidi = 10;
inline constexpr std::uint16_t kEventMidiSysex = 11;
inline constexpr std::uint16_t kEventMidi2 = 12;

// A parameter's new plain value. The four address fields are -1 for a change
// of the whole parameter (not of one note, port, channel or key). `cookie` is
// the one from the parameter's info, or null.
struct EventParamValue {
  EventHeader header;
  Id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double value;
};
static_assert(sizeof(EventParamValue) == 56 && alignof(EventParamValue) == 8);
static_assert(offsetof(EventParamValue, param_id) == 16 &&
              offsetof(EventParamValue, cookie) == 24 && offsetof(EventParamValue, note_id) == 32 &&
              offsetof(EventParamValue, port_index) == 36 &&
              offsetof(EventParamValue, channel) == 38 && offsetof(EventParamValue, key) == 40 &&
              offsetof(EventParamValue, value) == 48);

// A modulation offset: the value heard is value + amount.
struct EventParamMod {
  EventHeader header;
  Id param_id;
  void* cookie;
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  double amount;
};
static_assert(sizeof(EventParamMod) == 56 && offsetof(EventParamMod, amount) == 48);

// The user grabs (begin) or lets go (end) a parameter's control.
struct EventParamGesture {
  EventHeader header;
  Id param_id;
};
static_assert(sizeof(EventParamGesture) == 20 && alignof(EventParamGesture) == 4);
static_assert(offsetof(EventParamGesture, param_id) == 16);

// Beat and second times are fixed point with this factor.
inline constexpr std::int64_t kBeatTimeFactor = std::int64_t{1} << 31;
inline constexpr std::int64_t kSecTimeFactor = std::int64_t{1} << 31;

inline constexpr std::uint32_t kTransportHasTempo = 1;
inline constexpr std::uint32_t kTransportHasBeatsTimeline = 2;
inline constexpr std::uint32_t kTransportHasSecondsTimeline = 4;
inline constexpr std::uint32_t kTransportHasTimeSignature = 8;
inline constexpr std::uint32_t kTransportIsPlaying = 16;
inline constexpr std::uint32_t kTransportIsRecording = 32;
inline constexpr std::uint32_t kTransportIsLoopActive = 64;
inline constexpr std::uint32_t kTransportIsWithinPreRoll = 128;

struct EventTransport {
  EventHeader header;
  std::uint32_t flags;
  std::int64_t song_pos_beats;
  std::int64_t song_pos_seconds;
  double tempo;      // beats per minute
  double tempo_inc;  // per-sample change until the next transport event
  std::int64_t loop_start_beats;
  std::int64_t loop_end_beats;
  std::int64_t loop_start_seconds;
  std::int64_t loop_end_seconds;
  std::int64_t bar_start;
  std::int32_t bar_number;
  std::uint16_t tsig_num;
  std::uint16_t tsig_denom;
};
static_assert(sizeof(EventTransport) == 104 && alignof(EventTransport) == 8);
static_assert(
    offsetof(EventTransport, flags) == 16 && offsetof(EventTransport, song_pos_beats) == 24 &&
    offsetof(EventTransport, song_pos_seconds) == 32 && offsetof(EventTransport, tempo) == 40 &&
    offsetof(EventTransport, tempo_inc) == 48 && offsetof(EventTransport, loop_start_beats) == 56 &&
    offsetof(EventTransport, loop_end_beats) == 64 &&
    offsetof(EventTransport, loop_start_seconds) == 72 &&
    offsetof(EventTransport, loop_end_seconds) == 80 && offsetof(EventTransport, bar_start) == 88 &&
    offsetof(EventTransport, bar_number) == 96 && offsetof(EventTransport, tsig_num) == 100 &&
    offsetof(EventTransport, tsig_denom) == 102);

// The events of one call, sorted by time; owned by the list, read-only, valid
// during that call. `ctx` belongs to whoever made the list.
struct InputEvents {
  void* ctx;
  std::uint32_t(CLAP_CALL* size)(const InputEvents* list);
  const EventHeader*(CLAP_CALL* get)(const InputEvents* list, std::uint32_t index);
};
static_assert(sizeof(InputEvents) == 24 && alignof(InputEvents) == 8);
static_assert(offsetof(InputEvents, size) == 8 && offsetof(InputEvents, get) == 16);

// Where the plug-in pushes its events, in non-decreasing time and within the
// block. The list copies `size` bytes; false when it could not.
struct OutputEvents {
  void* ctx;
  bool(CLAP_CALL* try_push)(const OutputEvents* list, const EventHeader* event);
};
static_assert(sizeof(OutputEvents) == 16 && alignof(OutputEvents) == 8);
static_assert(offsetof(OutputEvents, try_push) == 8);

}  // namespace clap
