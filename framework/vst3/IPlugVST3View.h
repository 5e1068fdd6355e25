// The editor view a host gets from createView: a fixed-size window of the
// plug-in's editor inside the host's window (an X window on Linux, an HWND on
// Windows). One per createView call; each holds a reference to its plug-in and
// has a window of its own while attached. Every method is [main-thread].
#pragma once

#include <memory>

#include "framework/editor/IGraphics.h"
#include "framework/editor/PlatformView.h"
#include "framework/editor/RunLoop.h"
#include "vst3/com_object.h"
#include "vst3/view.h"

namespace OvrinPlug {

class IPlugVST3;

class IPlugVST3View final : public vst3::ComObject<vst3::IPlugView> {
 public:
  // One reference, the caller's.
  IPlugVST3View(IPlugVST3& plugin, IGraphics& graphics);

  // kResultTrue for the platform's type only ("X11EmbedWindowID" or "HWND").
  vst3::tresult VST3_CALL isPlatformTypeSupported(vst3::FIDString type) noexcept override;
  // Opens the window in `parent` (an XID or HWND). kResultFalse when already
  // attached, for another type, or when the window cannot be made (on Linux:
  // without the frame's run loop or without a display).
  vst3::tresult VST3_CALL attached(void* parent, vst3::FIDString type) noexcept override;
  // Closes the window and lets go of the run loop; the frame may be gone.
  vst3::tresult VST3_CALL removed() noexcept override;
  // Input comes from the window itself: these are not handled.
  vst3::tresult VST3_CALL onWheel(float distance) noexcept override;
  vst3::tresult VST3_CALL onKeyDown(vst3::char16 key, vst3::int16 key_code,
                                    vst3::int16 modifiers) noexcept override;
  vst3::tresult VST3_CALL onKeyUp(vst3::char16 key, vst3::int16 key_code,
                                  vst3::int16 modifiers) noexcept override;
  // (0, 0, width, height) of the editor, also before attached.
  vst3::tresult VST3_CALL getSize(vst3::ViewRect* size) noexcept override;
  // kResultOk for the editor's own size, kResultFalse for any other, a
  // rectangle wider or higher than an int32 holds included.
  vst3::tresult VST3_CALL onSize(vst3::ViewRect* new_size) noexcept override;
  vst3::tresult VST3_CALL onFocus(vst3::TBool state) noexcept override;
  // Keeps a reference; null lets go.
  vst3::tresult VST3_CALL setFrame(vst3::IPlugFrame* frame) noexcept override;
  // kResultFalse: the editor has one size.
  vst3::tresult VST3_CALL canResize() noexcept override;
  // Sets the rectangle to the editor's size from its top-left corner;
  // kResultFalse, and the rectangle unchanged, when that would end beyond the
  // int32 coordinate range.
  vst3::tresult VST3_CALL checkSizeConstraint(vst3::ViewRect* rect) noexcept override;

  // The window while attached (for tests and tools in-process), else 0.
  std::uintptr_t window() const { return window_.window(); }

 private:
  ~IPlugVST3View() override;
  // Opens window_ in the host's window with what the platform needs from the
  // frame; one definition per platform, beside its view.
  bool open_window(std::uintptr_t parent);
  void close_window();

  IPlugVST3& plugin_;
  IGraphics& graphics_;
  // The frame's run loop while the X11 window is open (Linux).
  std::unique_ptr<RunLoop> run_loop_;
  PlatformView window_;
  vst3::IPlugFrame* frame_ = nullptr;
};

}  // namespace OvrinPlug
