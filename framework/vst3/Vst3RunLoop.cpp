/*
 * Passes a VST 3 host's descriptor and timer events on to the run loop's clients. The first
 * watch_fd or start_timer for a client creates its Handler and later calls reuse it, so one
 * handler serves all of that client's registrations. entries_ holds the pairing until forget
 * removes it.
 */
#include "framework/vst3/Vst3RunLoop.h"

#include <algorithm>

#include "vst3/com_object.h"

namespace OvrinPlug {

using namespace vst3;

// What the host's run loop calls: the descriptor and the timer of one client.
class Vst3RunLoop::Handler final : public ComObject<linux_::IEventHandler, linux_::ITimerHandler> {
 public:
  explicit Handler(Client& client) : client_(&client) {}

  void VST3_CALL onFDIsSet(linux_::FileDescriptor) override { run(); }
  void VST3_CALL onTimer() override { run(); }

  void detach() { client_ = nullptr; }

 private:
  ~Handler() override = default;
  void run() noexcept {
    try {
      // Null once detach has run, so a late call from the host does nothing.
      if (client_ != nullptr) client_->on_run_loop();
    } catch (...) {
      // The host must not see an exception.
    }
  }

  Client* client_;
};

Vst3RunLoop::Vst3RunLoop(linux_::IRunLoop& loop) : loop_(&loop) { loop_->addRef(); }

Vst3RunLoop::~Vst3RunLoop() {
  while (!entries_.empty()) forget(*entries_.back().client);
  // Released last, because forget still calls the loop to unregister each handler.
  loop_->release();
}

Vst3RunLoop::Handler* Vst3RunLoop::handler_for(Client& client) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.client == &client; });
  if (found != entries_.end()) return found->handler;
  entries_.push_back({&client, new Handler(client)});
  return entries_.back().handler;
}

bool Vst3RunLoop::watch_fd(Client& client, int fd) {
  return loop_->registerEventHandler(handler_for(client), fd) == kResultTrue;
}

bool Vst3RunLoop::start_timer(Client& client, unsigned interval_ms) {
  return loop_->registerTimer(handler_for(client), interval_ms) == kResultTrue;
}

void Vst3RunLoop::forget(Client& client) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.client == &client; });
  if (found == entries_.end()) return;
  // Copied out first, since erase invalidates found.
  Handler* handler = found->handler;
  entries_.erase(found);
  loop_->unregisterEventHandler(handler);
  loop_->unregisterTimer(handler);
  // Our release may destroy the handler, so the client is cut off before it.
  handler->detach();
  handler->release();
}

}  // namespace OvrinPlug
