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

namespace Ovrin
{
// Scope around a wake-up of a sleeping thread (a futex wake, as done by
// std::atomic::notify_*). The sanitizer flags every raw system call, but a wake
// never sleeps and takes no lock of ours, so it is allowed on the audio path.
#if defined(OVRIN_REALTIME_SANITIZER) && defined(__clang__)
using WakeUpScope = __rtsan::ScopedDisabler;
#else
struct WakeUpScope
{
  WakeUpScope() {} // user-provided, so that an unused scope object draws no warning
};
#endif
} // namespace Ovrin
