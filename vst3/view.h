// The editor view, the host's frame around it, and the Linux run loop through
// which a plug-in's window gets its events and timers.
#pragma once

#include "vst3/base.h"

namespace vst3 {

using UCoord = int32;

// Platform types for IPlugView::isPlatformTypeSupported / attached.
// X11: `parent` holds the XID of the host's XEmbed window cast to void* (a
// number, not a pointer to it). Windows: `parent` is the host's HWND.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
inline constexpr char kPlatformTypeHWND[] = "HWND";
inline constexpr char kPlatformTypeNSView[] = "NSView";

// View name for IEditController::createView.
inline constexpr char kEditorViewType[] = "editor";

// Physical pixels on Linux and Windows. width = right - left.
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;

  constexpr int32 getWidth() const { return right - left; }
  constexpr int32 getHeight() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, top) == 4 &&
              offsetof(ViewRect, right) == 8 && offsetof(ViewRect, bottom) == 12);

class IPlugFrame;

// The editor. [main-thread] all methods. The host holds one reference from
// createView and releases it after removed().
class IPlugView : public FUnknown {
 public:
  // kResultTrue only for the platform types really supported.
  virtual tresult VST3_CALL isPlatformTypeSupported(FIDString type) = 0;
  // Open the window as a child of `parent`; return kResultTrue (some hosts give
  // up otherwise). setFrame has normally already been called.
  virtual tresult VST3_CALL attached(void* parent, FIDString type) = 0;
  // Close the window. The frame may already have been cleared before this.
  virtual tresult VST3_CALL removed() = 0;
  virtual tresult VST3_CALL onWheel(float distance) = 0;
  // Return kResultTrue only for keys really handled.
  virtual tresult VST3_CALL onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult VST3_CALL onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  // May be called before attached() and must already answer then.
  virtual tresult VST3_CALL getSize(ViewRect* size) = 0;
  // The host's resize; resize the platform window here only.
  virtual tresult VST3_CALL onSize(ViewRect* newSize) = 0;
  virtual tresult VST3_CALL onFocus(TBool state) = 0;
  // null clears it. Keep a reference while holding the frame.
  virtual tresult VST3_CALL setFrame(IPlugFrame* frame) = 0;
  // kResultTrue = the user may resize the view.
  virtual tresult VST3_CALL canResize() = 0;
  virtual tresult VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;

  static constexpr Uid kIid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

 protected:
  ~IPlugView() = default;
};

// Host side. [main-thread] On Linux it also answers linux_::IRunLoop.
class IPlugFrame : public FUnknown {
 public:
  // The host calls the view's onSize within this call if the size changed;
  // getSize still returns the old size until then.
  virtual tresult VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;

  static constexpr Uid kIid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

 protected:
  ~IPlugFrame() = default;
};

// Optional on the view. [main-thread]
class IPlugViewContentScaleSupport : public FUnknown {
 public:
  using ScaleFactor = float;

  virtual tresult VST3_CALL setContentScaleFactor(ScaleFactor factor) = 0;

  static constexpr Uid kIid = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

 protected:
  ~IPlugViewContentScaleSupport() = default;
};

// The host's run loop on Linux: a plug-in window has no thread of its own, so
// it registers its X connection's descriptor and a timer here. All calls and
// callbacks happen on the UI thread.
namespace linux_ {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

// Plug-in side. Must stay alive until unregistered (some hosts keep no reference).
class IEventHandler : public FUnknown {
 public:
  virtual void VST3_CALL onFDIsSet(FileDescriptor fd) = 0;

  static constexpr Uid kIid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

 protected:
  ~IEventHandler() = default;
};

// Plug-in side. Must stay alive until unregistered.
class ITimerHandler : public FUnknown {
 public:
  virtual void VST3_CALL onTimer() = 0;

  static constexpr Uid kIid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

 protected:
  ~ITimerHandler() = default;
};

// Host side; found by queryInterface on the IPlugFrame (reliably) and on some
// hosts on the factory's host context.
class IRunLoop : public FUnknown {
 public:
  virtual tresult VST3_CALL registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;
  // Intervals of 0 are rejected by hosts.
  virtual tresult VST3_CALL registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;

  static constexpr Uid kIid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

 protected:
  ~IRunLoop() = default;
};

}  // namespace linux_

}  // namespace vst3
