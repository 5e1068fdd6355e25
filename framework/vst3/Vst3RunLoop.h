// The editor's run loop on a VST 3 host's IRunLoop (Linux): each client gets
// a reference-counted handler object the host calls. A host may keep its
// references after unregistering, so a handler outlives its client and is
// cut off from it when the client is forgotten. Every method is [main-thread].
#pragma once

#include <vector>

#include "framework/editor/RunLoop.h"
#include "vst3/view.h"

namespace OvrinPlug {

class Vst3RunLoop final : public RunLoop {
 public:
  // Keeps a reference to `loop` until destroyed.
  explicit Vst3RunLoop(vst3::linux_::IRunLoop& loop);
  // Forgets every client still registered.
  ~Vst3RunLoop() override;
  Vst3RunLoop(const Vst3RunLoop&) = delete;
  Vst3RunLoop& operator=(const Vst3RunLoop&) = delete;

  bool watch_fd(Client& client, int fd) override;
  bool start_timer(Client& client, unsigned interval_ms) override;
  void forget(Client& client) override;

 private:
  class Handler;
  Handler* handler_for(Client& client);

  vst3::linux_::IRunLoop* loop_;
  struct Entry {
    Client* client;
    Handler* handler;  // one reference, ours
  };
  std::vector<Entry> entries_;
};

}  // namespace OvrinPlug
