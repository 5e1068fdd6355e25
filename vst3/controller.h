// The edit controller and what it talks to: parameters, units and programs,
// the host's component handler and context menus, messaging between component
// and controller, and the host application object.
#pragma once

#include "vst3/base.h"
#include "vst3/component.h"
#include "vst3/stream.h"
#include "vst3/view.h"

namespace vst3 {

using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using CtrlNumber = int16;

inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

enum KnobModes : KnobMode {
  kCircularMode = 0,
  kRelativCircularMode = 1,
  kLinearMode = 2,
};

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
  kParamIDMappingChanged = 1 << 11,
};

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
  };

  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;  // 0 = continuous, 1 = toggle, n = n + 1 discrete values
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;  // ParameterFlags
};

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};

struct IContextMenuItem {
  enum Flags : int32 {
    kIsSeparator = 1 << 0,
    kIsDisabled = 1 << 1,
    kIsChecked = 1 << 2,
    kIsGroupStart = (1 << 3) | kIsDisabled,
    kIsGroupEnd = (1 << 4) | kIsSeparator,
  };

  String128 name;
  int32 tag;
  int32 flags;
};

static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, parentUnitId) == 4 &&
              offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(IContextMenuItem) == 264 && offsetof(IContextMenuItem, tag) == 256 &&
              offsetof(IContextMenuItem, flags) == 260);
static_assert(IContextMenuItem::kIsGroupStart == 10 && IContextMenuItem::kIsGroupEnd == 17);

// ---- Host side ----

// Found by queryInterface on the initialize() context. [main-thread]
class IHostApplication : public FUnknown {
 public:
  virtual tresult VST3_CALL getName(String128 name) = 0;
  // Creates host objects, e.g. an IMessage (cid and iid both IMessage's id) or
  // an IAttributeList. `cid` and `iid` point at 16 raw bytes.
  virtual tresult VST3_CALL createInstance(TUID cid, TUID iid, void** obj) = 0;

  static constexpr Uid kIid = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

 protected:
  ~IHostApplication() = default;
};

// Optional, on the host context: asks whether the host implements an interface.
class IPlugInterfaceSupport : public FUnknown {
 public:
  virtual tresult VST3_CALL isPlugInterfaceSupported(const TUID iid) = 0;

  static constexpr Uid kIid = make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);

 protected:
  ~IPlugInterfaceSupport() = default;
};

// The controller's channel to the host for edits made in the plug-in's UI.
// [main-thread] only: some hosts refuse calls from other threads.
class IComponentHandler : public FUnknown {
 public:
  virtual tresult VST3_CALL beginEdit(ParamID id) = 0;
  virtual tresult VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult VST3_CALL endEdit(ParamID id) = 0;
  virtual tresult VST3_CALL restartComponent(int32 flags) = 0;  // RestartFlags

  static constexpr Uid kIid = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

 protected:
  ~IComponentHandler() = default;
};

// Optional, by queryInterface on the component handler. [main-thread]
class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult VST3_CALL setDirty(TBool state) = 0;
  virtual tresult VST3_CALL requestOpenEditor(FIDString name) = 0;
  virtual tresult VST3_CALL startGroupEdit() = 0;
  virtual tresult VST3_CALL finishGroupEdit() = 0;

  static constexpr Uid kIid = make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

 protected:
  ~IComponentHandler2() = default;
};

class IContextMenu;

// Optional, by queryInterface on the component handler. [main-thread]
class IComponentHandler3 : public FUnknown {
 public:
  // `plugView` must be valid; `paramID` points at the parameter's id, or is null
  // for a generic menu. The menu carries one reference: release it after popup.
  virtual IContextMenu* VST3_CALL createContextMenu(IPlugView* plugView,
                                                    const ParamID* paramID) = 0;

  static constexpr Uid kIid = make_uid(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);

 protected:
  ~IComponentHandler3() = default;
};

// Plug-in side receiver of its own menu items. [main-thread]
class IContextMenuTarget : public FUnknown {
 public:
  virtual tresult VST3_CALL executeMenuItem(int32 tag) = 0;

  static constexpr Uid kIid = make_uid(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);

 protected:
  ~IContextMenuTarget() = default;
};

// Host side. [main-thread]
class IContextMenu : public FUnknown {
 public:
  using Item = IContextMenuItem;

  virtual int32 VST3_CALL getItemCount() = 0;
  virtual tresult VST3_CALL getItem(int32 index, Item& item, IContextMenuTarget** target) = 0;
  virtual tresult VST3_CALL addItem(const Item& item, IContextMenuTarget* target) = 0;
  virtual tresult VST3_CALL removeItem(const Item& item, IContextMenuTarget* target) = 0;
  // Coordinates relative to the view's top-left corner.
  virtual tresult VST3_CALL popup(UCoord x, UCoord y) = 0;

  static constexpr Uid kIid = make_uid(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);

 protected:
  ~IContextMenu() = default;
};

// Optional, by queryInterface on the component handler. [main-thread]
class IUnitHandler : public FUnknown {
 public:
  virtual tresult VST3_CALL notifyUnitSelection(UnitID unitId) = 0;
  virtual tresult VST3_CALL notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

  static constexpr Uid kIid = make_uid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);

 protected:
  ~IUnitHandler() = default;
};

// ---- Messaging between component and controller ----

// Typed values by text key. Getter results are valid while the list lives.
class IAttributeList : public FUnknown {
 public:
  using AttrID = const char*;

  virtual tresult VST3_CALL setInt(AttrID id, int64 value) = 0;
  virtual tresult VST3_CALL getInt(AttrID id, int64& value) = 0;
  virtual tresult VST3_CALL setFloat(AttrID id, double value) = 0;
  virtual tresult VST3_CALL getFloat(AttrID id, double& value) = 0;
  // Zero-terminated UTF-16.
  virtual tresult VST3_CALL setString(AttrID id, const TChar* string) = 0;
  // `sizeInBytes` is the capacity of `string` in bytes, not in characters.
  virtual tresult VST3_CALL getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult VST3_CALL setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult VST3_CALL getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

  static constexpr Uid kIid = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

 protected:
  ~IAttributeList() = default;
};

// Created through IHostApplication::createInstance.
class IMessage : public FUnknown {
 public:
  virtual FIDString VST3_CALL getMessageID() = 0;
  virtual void VST3_CALL setMessageID(FIDString id) = 0;
  // Borrowed; some hosts return null.
  virtual IAttributeList* VST3_CALL getAttributes() = 0;

  static constexpr Uid kIid = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

 protected:
  ~IMessage() = default;
};

// On the component and on the controller; the host connects the two, possibly
// through proxies of its own. [main-thread]
class IConnectionPoint : public FUnknown {
 public:
  virtual tresult VST3_CALL connect(IConnectionPoint* other) = 0;
  virtual tresult VST3_CALL disconnect(IConnectionPoint* other) = 0;
  virtual tresult VST3_CALL notify(IMessage* message) = 0;

  static constexpr Uid kIid = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

 protected:
  ~IConnectionPoint() = default;
};

// ---- Plug-in side ----

// [main-thread] all methods.
class IEditController : public IPluginBase {
 public:
  // The component's state (borrowed), to bring the controller's view in line.
  virtual tresult VST3_CALL setComponentState(IBStream* state) = 0;
  // The controller's own state (borrowed).
  virtual tresult VST3_CALL setState(IBStream* state) = 0;
  virtual tresult VST3_CALL getState(IBStream* state) = 0;
  virtual int32 VST3_CALL getParameterCount() = 0;
  virtual tresult VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                  String128 string) = 0;
  virtual tresult VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                  ParamValue& valueNormalized) = 0;
  virtual ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue VST3_CALL getParamNormalized(ParamID id) = 0;
  // Must not call back into the component handler.
  virtual tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
  // Null at teardown. Keep a reference while holding it.
  virtual tresult VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
  // `name` is normally kEditorViewType but may be null. One reference to the caller.
  virtual IPlugView* VST3_CALL createView(FIDString name) = 0;

  static constexpr Uid kIid = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

 protected:
  ~IEditController() = default;
};

// Optional, by queryInterface on the controller. [main-thread]
// kResultFalse = mode or function not supported.
class IEditController2 : public FUnknown {
 public:
  virtual tresult VST3_CALL setKnobMode(KnobMode mode) = 0;
  virtual tresult VST3_CALL openHelp(TBool onlyCheck) = 0;
  virtual tresult VST3_CALL openAboutBox(TBool onlyCheck) = 0;

  static constexpr Uid kIid = make_uid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

 protected:
  ~IEditController2() = default;
};

// Optional, on the controller (hosts may ask the component first). There is at
// least the root unit (kRootUnitId, parent kNoParentUnitId). [main-thread]
class IUnitInfo : public FUnknown {
 public:
  virtual int32 VST3_CALL getUnitCount() = 0;
  virtual tresult VST3_CALL getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 VST3_CALL getProgramListCount() = 0;
  virtual tresult VST3_CALL getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult VST3_CALL getProgramName(ProgramListID listId, int32 programIndex,
                                           String128 name) = 0;
  virtual tresult VST3_CALL getProgramInfo(ProgramListID listId, int32 programIndex,
                                           CString attributeId, String128 attributeValue) = 0;
  virtual tresult VST3_CALL hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult VST3_CALL getProgramPitchName(ProgramListID listId, int32 programIndex,
                                                int16 midiPitch, String128 name) = 0;
  virtual UnitID VST3_CALL getSelectedUnit() = 0;
  virtual tresult VST3_CALL selectUnit(UnitID unitId) = 0;
  virtual tresult VST3_CALL getUnitByBus(MediaType type, BusDirection dir, int32 busIndex,
                                         int32 channel, UnitID& unitId) = 0;
  virtual tresult VST3_CALL setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                               IBStream* data) = 0;

  static constexpr Uid kIid = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

 protected:
  ~IUnitInfo() = default;
};

// Only for plug-ins with an event input. [main-thread]
class IMidiMapping : public FUnknown {
 public:
  virtual tresult VST3_CALL getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                        CtrlNumber midiControllerNumber,
                                                        ParamID& id) = 0;

  static constexpr Uid kIid = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

 protected:
  ~IMidiMapping() = default;
};

}  // namespace vst3
