// Flush-to-zero and denormals-are-zero for the lifetime of a scope.
//
// Recursive filters decaying towards silence produce denormal numbers, which the
// x86 vector unit handles many times slower than normal ones. The host's thread
// state belongs to the host, so both modes are switched on for one process call
// and the previous settings are put back afterwards.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || defined(_M_AMD64)
#define OVRIN_HAS_MXCSR 1
#include <xmmintrin.h>
#else
#define OVRIN_HAS_MXCSR 0
#endif

namespace OvrinPlug {

class DenormalGuard {
 public:
#if OVRIN_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000u;       // MXCSR bit 15
  static constexpr unsigned kDenormalsAreZero = 0x0040u;  // MXCSR bit 6
  static constexpr unsigned kModes = kFlushToZero | kDenormalsAreZero;

  // Writing the control register stalls the pipeline for a good part of a
  // small block's cost, so a host that already runs with both modes (as many
  // do) costs one read and no write.
  DenormalGuard() noexcept : DenormalGuard(_mm_getcsr()) {}

  // Only the two mode bits are restored; status flags raised meanwhile stay.
  ~DenormalGuard() {
    if (saved_ != kModes) _mm_setcsr((_mm_getcsr() & ~kModes) | saved_);
  }

 private:
  // The host's register as read once on the way in.
  explicit DenormalGuard(unsigned host_control) noexcept : saved_(host_control & kModes) {
    if (saved_ != kModes) _mm_setcsr(host_control | kModes);
  }

  unsigned saved_;
#else
  DenormalGuard() noexcept = default;
#endif

 public:
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;
};

}  // namespace OvrinPlug
