// The host's side of a plug-in editor on Linux: the frame a view sits in and
// the run loop behind it. Views register their X connection's descriptor and
// their timers here; run() waits on the descriptors and fires the timers on
// the calling thread, as a host's UI thread does.
//
// Thread contract: one thread (the "UI thread") for everything.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "hosting/com.h"
#include "vst3/view.h"

namespace Ovrin::hosting {

class PlugFrame final : public vst3::ComObject<vst3::IPlugFrame, vst3::linux_::IRunLoop> {
 public:
  // Asks the view to take the size (onSize), as hosts do within the call.
  vst3::tresult VST3_CALL resizeView(vst3::IPlugView* view, vst3::ViewRect* new_size) override;

  // A null handler, a negative descriptor or a descriptor already taken:
  // kInvalidArgument. A reference is kept while registered.
  vst3::tresult VST3_CALL registerEventHandler(vst3::linux_::IEventHandler* handler,
                                               vst3::linux_::FileDescriptor fd) override;
  // kInvalidArgument for a handler not registered.
  vst3::tresult VST3_CALL unregisterEventHandler(vst3::linux_::IEventHandler* handler) override;
  // An interval of 0 or a null handler: kInvalidArgument.
  vst3::tresult VST3_CALL registerTimer(vst3::linux_::ITimerHandler* handler,
                                        vst3::linux_::TimerInterval milliseconds) override;
  vst3::tresult VST3_CALL unregisterTimer(vst3::linux_::ITimerHandler* handler) override;

  // Runs the loop for `duration`, or until `done` answers true (checked after
  // each round of callbacks).
  void run(std::chrono::milliseconds duration, const std::function<bool()>& done = {});

  std::size_t event_handler_count() const { return fds_.size(); }
  std::size_t timer_count() const { return timers_.size(); }
  int resize_requests() const { return resize_requests_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    ComPtr<vst3::linux_::IEventHandler> handler;
    vst3::linux_::FileDescriptor fd;
  };
  struct Timer {
    ComPtr<vst3::linux_::ITimerHandler> handler;
    std::chrono::milliseconds interval;
    Clock::time_point due;
  };

  ~PlugFrame() override = default;

  std::vector<Watch> fds_;
  std::vector<Timer> timers_;
  int resize_requests_ = 0;
};

}  // namespace Ovrin::hosting
