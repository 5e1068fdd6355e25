// What drives an editor window that has no message loop of its own (the X11
// window): a file descriptor to watch and a timer, supplied by the host's side
// of each format (the VST 3 frame's run loop, LV2's idle calls, CLAP's timer
// and descriptor support). Tags: core/Threads.h.
#pragma once

namespace OvrinPlug {

class RunLoop {
 public:
  virtual ~RunLoop() = default;

  // Called back on the main thread.
  class Client {
   public:
    // [main-thread] The descriptor is readable, or the timer fired.
    virtual void on_run_loop() = 0;

   protected:
    ~Client() = default;
  };

  // [main-thread] Calls `client` whenever `fd` becomes readable. False when
  // the loop refuses.
  virtual bool watch_fd(Client& client, int fd) = 0;
  // [main-thread] Calls `client` every `interval_ms` milliseconds. False when
  // the loop refuses.
  virtual bool start_timer(Client& client, unsigned interval_ms) = 0;
  // [main-thread] Stops both for `client`; nothing calls it afterwards. Safe
  // for a client never registered.
  virtual void forget(Client& client) = 0;
};

}  // namespace OvrinPlug
