// The catch-all guards of every entry point a host calls, and the prelude of
// every process call. No exception crosses into a host: an entry point answers
// with its error value, and a process call that throws leaves silence in the
// host's outputs, never the stale data they held. Tags: core/Threads.h.
#pragma once

#include <cstdint>

#include "framework/core/DenormalGuard.h"
#include "framework/core/InstanceLock.h"
#include "framework/core/IPlug.h"

namespace OvrinPlug {

// [any-thread] Runs `body`; whatever it throws becomes `on_error`. Locks taken
// inside are released by unwinding.
template <typename Value, typename Body>
Value guarded(Value on_error, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return on_error;
  }
}

// [audio-thread] What every process call runs under: flush-to-zero and
// denormals-are-zero (put back afterwards), and the instance mutex.
class ProcessPrelude {
 public:
  explicit ProcessPrelude(const IPlug& plugin) : lock_(plugin.mutex()) {}

 private:
  DenormalGuard denormals_;  // first on, last off
  InstanceLock lock_;
};

// [audio-thread & processing] `body` under the process prelude. When it
// throws, `silence_outputs()` runs once the instance is free again and
// `on_error` is the answer.
template <typename Value, typename Body, typename Silence>
Value guarded_process(const IPlug& plugin, Value on_error, Body&& body,
                      Silence&& silence_outputs) noexcept {
  try {
    const ProcessPrelude prelude(plugin);
    return body();
  } catch (...) {
  }
  try {
    silence_outputs();
  } catch (...) {
  }
  return on_error;
}

}  // namespace OvrinPlug
