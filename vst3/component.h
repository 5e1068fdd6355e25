// The processing component: lifetime, buses, activation and state.
#pragma once

#include "vst3/base.h"
#include "vst3/stream.h"

namespace vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

enum MediaTypes : MediaType {
  kAudio = 0,
  kEvent = 1,
};

enum BusDirections : BusDirection {
  kInput = 0,
  kOutput = 1,
};

// Main buses come before aux buses.
enum BusTypes : BusType {
  kMain = 0,
  kAux = 1,
};

enum IoModes : IoMode {
  kSimple = 0,
  kAdvanced = 1,
  kOfflineProcessing = 2,
};

struct BusInfo {
  enum BusFlags : uint32 {
    kDefaultActive = 1 << 0,
    kIsControlVoltage = 1 << 1,
  };

  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;  // BusFlags
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;  // -1 = all channels
};

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12 && offsetof(RoutingInfo, busIndex) == 4 &&
              offsetof(RoutingInfo, channel) == 8);

// Base of the component and of the edit controller. [main-thread]
class IPluginBase : public FUnknown {
 public:
  // `context` is the host's context (should answer IHostApplication); keep a
  // reference and drop it in terminate(). Anything but kResultOk makes the host
  // release the object without terminate(). Some hosts call initialize twice on
  // an object that is component and controller at once: tolerate it.
  virtual tresult VST3_CALL initialize(FUnknown* context) = 0;
  // Some hosts call it twice on a single-object plug-in: make it safe to repeat.
  virtual tresult VST3_CALL terminate() = 0;

  static constexpr Uid kIid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

 protected:
  ~IPluginBase() = default;
};

// [main-thread] all methods. Before initialize only getControllerClassId and
// setIoMode may be called.
class IComponent : public IPluginBase {
 public:
  // Writes 16 bytes. Asked only when the component does not itself answer
  // IEditController.
  virtual tresult VST3_CALL getControllerClassId(TUID classId) = 0;
  virtual tresult VST3_CALL setIoMode(IoMode mode) = 0;
  virtual int32 VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                                       BusInfo& bus) = 0;
  virtual tresult VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                        TBool state) = 0;
  virtual tresult VST3_CALL setActive(TBool state) = 0;
  // Reads the state from `state` (borrowed).
  virtual tresult VST3_CALL setState(IBStream* state) = 0;
  // Writes the state into `state` (borrowed).
  virtual tresult VST3_CALL getState(IBStream* state) = 0;

  static constexpr Uid kIid = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

 protected:
  ~IComponent() = default;
};

}  // namespace vst3
