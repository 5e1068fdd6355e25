// Windows: the address wait of the system (synchronization API, Windows 8 and
// later).
#include "support/AtomicWait.h"

#include <windows.h>

namespace Ovrin::detail {

void wait_on_address(const volatile void* address, std::uint32_t old) noexcept {
  // Returns when woken, or spuriously; the caller checks the word again.
  WaitOnAddress(const_cast<volatile void*>(address), &old, sizeof old, INFINITE);
}

void wake_one_on_address(const volatile void* address) noexcept {
  WakeByAddressSingle(const_cast<void*>(address));
}

void wake_all_on_address(const volatile void* address) noexcept {
  WakeByAddressAll(const_cast<void*>(address));
}

}  // namespace Ovrin::detail
