/*
 * Serves a plug-in view as its frame and its event loop. The plug-in registers file descriptors
 * and timers, and run() waits on them with poll and calls their handlers on the calling thread.
 * Nothing is dispatched outside run(), and handlers may change the registrations while it is
 * working.
 */
#include "hosting/plug_frame.h"

#include <poll.h>

#include <algorithm>

namespace Ovrin::hosting {

using namespace vst3;
using vst3::linux_::IEventHandler;
using vst3::linux_::ITimerHandler;

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* new_size) {
  // Counted before the check, so rejected requests are included.
  ++resize_requests_;
  if (view == nullptr || new_size == nullptr) return kInvalidArgument;
  // The requested size is granted as it is, and the view hears of it before this call returns.
  return view->onSize(new_size);
}

tresult PlugFrame::registerEventHandler(IEventHandler* handler, linux_::FileDescriptor fd) {
  if (handler == nullptr || fd < 0) return kInvalidArgument;
  // A descriptor has one handler at most, but one handler may watch several descriptors.
  if (std::any_of(fds_.begin(), fds_.end(), [fd](const Watch& w) { return w.fd == fd; }))
    return kInvalidArgument;
  fds_.push_back({ComPtr<IEventHandler>::share(handler), fd});
  return kResultTrue;
}

tresult PlugFrame::unregisterEventHandler(IEventHandler* handler) {
  const auto gone = std::remove_if(
      fds_.begin(), fds_.end(), [handler](const Watch& w) { return w.handler.get() == handler; });
  if (gone == fds_.end()) return kInvalidArgument;
  // Drops every descriptor of this handler, not just the first.
  fds_.erase(gone, fds_.end());
  return kResultTrue;
}

tresult PlugFrame::registerTimer(ITimerHandler* handler, linux_::TimerInterval milliseconds) {
  if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
  const std::chrono::milliseconds interval(milliseconds);
  // The first tick comes one full interval after registration.
  timers_.push_back({ComPtr<ITimerHandler>::share(handler), interval, Clock::now() + interval});
  return kResultTrue;
}

tresult PlugFrame::unregisterTimer(ITimerHandler* handler) {
  const auto gone = std::remove_if(timers_.begin(), timers_.end(), [handler](const Timer& t) {
    return t.handler.get() == handler;
  });
  if (gone == timers_.end()) return kInvalidArgument;
  timers_.erase(gone, timers_.end());
  return kResultTrue;
}

void PlugFrame::run(std::chrono::milliseconds duration, const std::function<bool()>& done) {
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    Clock::time_point wake = end;
    for (const Timer& t : timers_) wake = std::min(wake, t.due);
    std::vector<pollfd> watched;
    for (const Watch& w : fds_) watched.push_back({w.fd, POLLIN, 0});
    // With 100 ms left and a timer due in 16 ms, poll waits at most 16 ms. An overdue timer gives
    // a negative value, raised to 0 because poll takes a negative timeout as "wait forever".
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    ::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(wait, 0)));

    // Callbacks may unregister anything: work on copies, which also keep the
    // handlers alive for the call.
    const std::vector<Watch> fds = fds_;
    for (const pollfd& p : watched) {
      // poll reports POLLHUP and POLLERR even though only POLLIN was asked for.
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      for (const Watch& w : fds)
        if (w.fd == p.fd) w.handler->onFDIsSet(w.fd);
    }
    const Clock::time_point fired = Clock::now();
    std::vector<ComPtr<ITimerHandler>> due;
    for (Timer& t : timers_) {
      if (t.due > fired) continue;
      due.push_back(t.handler);
      // Counted from now, not from the missed time: a 10 ms timer served 35 ms late ticks once,
      // then again 10 ms later.
      t.due = fired + t.interval;
    }
    for (const auto& handler : due) {
      // An earlier callback in this round may have unregistered this timer.
      const bool still = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
        return t.handler.get() == handler.get();
      });
      if (still) handler->onTimer();
    }
    // Asked once per round, after the callbacks, so a handler's effect can end the loop at once.
    if (done && done()) return;
  }
}

}  // namespace Ovrin::hosting
