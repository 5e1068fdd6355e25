// The host's side of a plug-in editor on Windows: the frame a view sits in,
// and a parent window for it. The view's window runs on the Win32 message
// loop of the thread that created it; run() pumps that loop, as a host's UI
// thread does.
//
// Thread contract: one thread (the "UI thread") for everything.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "hosting/com.h"
#include "vst3/view.h"

namespace Ovrin::hosting {

class PlugFrame final : public vst3::ComObject<vst3::IPlugFrame> {
 public:
  // Asks the view to take the size (onSize), as hosts do within the call.
  vst3::tresult VST3_CALL resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) override;

  // Dispatches the thread's window messages for `duration`, or until `done`
  // answers true (checked after each round of messages).
  void run(std::chrono::milliseconds duration, const std::function<bool()>& done = {});

  int resize_requests() const { return resize_requests_; }

 private:
  ~PlugFrame() override = default;

  int resize_requests_ = 0;
};

// A top-level window of `width` x `height` client pixels to attach views to,
// as a host's editor window; destroyed with the object. Its HWND is `handle()`.
class HostWindow {
 public:
  HostWindow(int width, int height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  void* handle() const { return window_; }

 private:
  void* window_ = nullptr;  // HWND
};

}  // namespace Ovrin::hosting
