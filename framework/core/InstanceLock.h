// Holds a plug-in instance's mutex for a scope. It is the one lock the audio
// path may take, so the real-time sanitizer build exempts exactly its lock and
// unlock calls and keeps checking everything between them.
#pragma once

#include "support/Realtime.h"

#include <mutex>

namespace OvrinPlug {

class InstanceLock {
 public:
  explicit InstanceLock(std::recursive_mutex& mutex) : mutex_(mutex) {
    const Ovrin::RealtimeExemption taking_the_instance_mutex;
    mutex_.lock();
  }
  ~InstanceLock() {
    const Ovrin::RealtimeExemption releasing_the_instance_mutex;
    mutex_.unlock();
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  std::recursive_mutex& mutex_;
};

}  // namespace OvrinPlug
