// Marks code that must stay real-time safe: no allocation, no lock, no system
// call that can block. In the real-time sanitizer build (clang's
// -fsanitize=realtime) every such function is checked while it runs; elsewhere
// the mark costs nothing.
#pragma once

#if defined(OVRIN_REALTIME_SANITIZER) && defined(__clang__)
#include <sanitizer/rtsan_interface.h>
#define OVRIN_NONBLOCKING [[clang::nonblocking]]
#else
#define OVRIN_NONBLOCKING
#endif

namespace Ovrin {
// Scope around one of the things the audio path may do that the sanitizer
// flags on principle: waking a sleeping thread (a futex wake, as done by
// std::atomic::notify_*, never sleeps and takes no lock of ours), taking the
// plug-in instance's own mutex, the one lock the audio path is allowed, and,
// only when the host processes offline, waiting for the plug-in's own
// background work.
#if defined(OVRIN_REALTIME_SANITIZER) && defined(__clang__)
using RealtimeExemption = __rtsan::ScopedDisabler;
#else
struct RealtimeExemption {
  RealtimeExemption() {}  // user-provided, so that an unused scope object draws no warning
};
#endif
}  // namespace Ovrin
