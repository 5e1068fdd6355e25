// Audio processing: bus arrangements, setup, the per-block data and the
// parameter and event lists that travel with each block.
#pragma once

#include <bit>

#include "vst3/base.h"
#include "vst3/component.h"

namespace vst3 {

namespace speaker {
inline constexpr Speaker kSpeakerL = 1u << 0;
inline constexpr Speaker kSpeakerR = 1u << 1;
inline constexpr Speaker kSpeakerC = 1u << 2;
inline constexpr Speaker kSpeakerLfe = 1u << 3;
inline constexpr Speaker kSpeakerM = 1u << 19;
}  // namespace speaker

namespace arrangement {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = speaker::kSpeakerM;
inline constexpr SpeakerArrangement kStereo = speaker::kSpeakerL | speaker::kSpeakerR;
}  // namespace arrangement

// Hosts do not agree on masks (a mono bus may arrive as kSpeakerL instead of
// kMono): count bits instead of comparing masks.
constexpr int32 channel_count(SpeakerArrangement arr) { return std::popcount(arr); }

enum ProcessModes : int32 {
  kRealtime = 0,
  kPrefetch = 1,
  kOffline = 2,
};

enum SymbolicSampleSizes : int32 {
  kSample32 = 0,
  kSample64 = 1,
};

inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
  int32 processMode;         // ProcessModes
  int32 symbolicSampleSize;  // SymbolicSampleSizes
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;  // bit n set = channel n is all zeros
  union {
    Sample32** channelBuffers32;  // valid when ProcessData::symbolicSampleSize is kSample32
    Sample64** channelBuffers64;  // valid when it is kSample64
  };
};

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};

// Transport and timing for one block; every field is valid only when its flag
// in `state` is set.
struct ProcessContext {
  enum StatesAndFlags : uint32 {
    kPlaying = 1u << 1,
    kCycleActive = 1u << 2,
    kRecording = 1u << 3,
    kSystemTimeValid = 1u << 8,
    kProjectTimeMusicValid = 1u << 9,
    kTempoValid = 1u << 10,
    kBarPositionValid = 1u << 11,
    kCycleValid = 1u << 12,
    kTimeSigValid = 1u << 13,
    kSmpteValid = 1u << 14,
    kClockValid = 1u << 15,
    kContTimeValid = 1u << 17,
    kChordValid = 1u << 18,
  };

  uint32 state;
  SampleRate sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;  // nanoseconds
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

// One note/controller event. The kinds' payloads share the last 24 bytes; a
// plug-in without event buses never needs to look inside.
struct Event {
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  alignas(8) uint8 payload[24];
};

class IParameterChanges;
class IEventList;

// Everything for one process() call. Hosts may pass numSamples 0 with no
// buses (null buffers) only to deliver parameter changes; event lists, output
// changes and the context may be null.
struct ProcessData {
  int32 processMode;         // ProcessModes
  int32 symbolicSampleSize;  // SymbolicSampleSizes
  int32 numSamples;          // varies per call, never above maxSamplesPerBlock
  int32 numInputs;           // number of input buses
  int32 numOutputs;          // number of output buses
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;  // may share memory with inputs (in-place)
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4 &&
              offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16);
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12 &&
              offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, projectTimeSamples) == 16 &&
              offsetof(ProcessContext, systemTime) == 24 &&
              offsetof(ProcessContext, continousTimeSamples) == 32 &&
              offsetof(ProcessContext, projectTimeMusic) == 40 &&
              offsetof(ProcessContext, barPositionMusic) == 48 &&
              offsetof(ProcessContext, cycleStartMusic) == 56 &&
              offsetof(ProcessContext, cycleEndMusic) == 64 &&
              offsetof(ProcessContext, tempo) == 72 &&
              offsetof(ProcessContext, timeSigNumerator) == 80 &&
              offsetof(ProcessContext, timeSigDenominator) == 84 &&
              offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, smpteOffsetSubframes) == 92 &&
              offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16 &&
              offsetof(Event, type) == 18 && offsetof(Event, payload) == 24);

// The changes of one parameter within a block, ordered by sample offset.
// [audio-thread] during process(); borrowed, valid only for that call.
class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID VST3_CALL getParameterId() = 0;
  // May be 0. The value at the end of the block is the last point.
  virtual int32 VST3_CALL getPointCount() = 0;
  virtual tresult VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

  static constexpr Uid kIid = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

 protected:
  ~IParamValueQueue() = default;
};

// All parameter queues of one block. [audio-thread] during process(); borrowed.
class IParameterChanges : public FUnknown {
 public:
  virtual int32 VST3_CALL getParameterCount() = 0;
  // Borrowed (no addRef); may be null.
  virtual IParamValueQueue* VST3_CALL getParameterData(int32 index) = 0;
  // Finds or adds the queue of `id`; may return null (e.g. on an input list).
  virtual IParamValueQueue* VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;

  static constexpr Uid kIid = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

 protected:
  ~IParameterChanges() = default;
};

// [audio-thread] during process(); borrowed.
class IEventList : public FUnknown {
 public:
  virtual int32 VST3_CALL getEventCount() = 0;
  virtual tresult VST3_CALL getEvent(int32 index, Event& e) = 0;
  virtual tresult VST3_CALL addEvent(Event& e) = 0;

  static constexpr Uid kIid = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

 protected:
  ~IEventList() = default;
};

// Obtained from the component by queryInterface (it does not derive IComponent).
class IAudioProcessor : public FUnknown {
 public:
  // [main-thread] while inactive. kResultTrue = accepted and now current;
  // kResultFalse = kept or adapted its own (read back with getBusArrangement).
  // Arrays may be null when a direction has no buses.
  virtual tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                               SpeakerArrangement* outputs, int32 numOuts) = 0;
  // [main-thread]
  virtual tresult VST3_CALL getBusArrangement(BusDirection dir, int32 index,
                                              SpeakerArrangement& arr) = 0;
  // [main-thread] kResultTrue or kResultFalse; hosts reject plug-ins without 32-bit.
  virtual tresult VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
  // [main-thread]
  virtual uint32 VST3_CALL getLatencySamples() = 0;
  // [main-thread] only while inactive; rate and block size change only here.
  virtual tresult VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
  // [main-thread or audio-thread] must be light and not allocate; true/false may
  // come without any process() call in between.
  virtual tresult VST3_CALL setProcessing(TBool state) = 0;
  // [audio-thread]
  virtual tresult VST3_CALL process(ProcessData& data) = 0;
  // [main-thread] kNoTail, a length in samples, or kInfiniteTail.
  virtual uint32 VST3_CALL getTailSamples() = 0;

  static constexpr Uid kIid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

 protected:
  ~IAudioProcessor() = default;
};

// Optional. Asked once between initialize and setActive. [main-thread]
class IProcessContextRequirements : public FUnknown {
 public:
  enum Flags : uint32 {
    kNeedSystemTime = 1u << 0,
    kNeedContinousTimeSamples = 1u << 1,
    kNeedProjectTimeMusic = 1u << 2,
    kNeedBarPositionMusic = 1u << 3,
    kNeedCycleMusic = 1u << 4,
    kNeedSamplesToNextClock = 1u << 5,
    kNeedTempo = 1u << 6,
    kNeedTimeSignature = 1u << 7,
    kNeedChord = 1u << 8,
    kNeedFrameRate = 1u << 9,
    kNeedTransportState = 1u << 10,
  };

  virtual uint32 VST3_CALL getProcessContextRequirements() = 0;

  static constexpr Uid kIid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

 protected:
  ~IProcessContextRequirements() = default;
};

}  // namespace vst3
