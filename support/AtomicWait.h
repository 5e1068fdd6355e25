// Sleeping until a 32-bit atomic word changes, and waking those who sleep on
// it. Where the standard library does this with a futex (Linux), these are
// std::atomic's own wait and notify. On Windows they use the system's address
// wait (WaitOnAddress), because the MinGW C++ library's own fallback can miss a
// wake-up and leave a waiter asleep for good. Waking never blocks, on either.
// [any-thread] Notifying, a real-time audio thread included; waiting blocks,
// so never while processing in real time.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <type_traits>

namespace Ovrin {

template <typename T>
concept AtomicWord = sizeof(T) == 4 && std::atomic<T>::is_always_lock_free;

#if defined(_WIN32)
namespace detail {
// The word at `address` holds 4 bytes.
void wait_on_address(const volatile void* address, std::uint32_t old) noexcept;
void wake_one_on_address(const volatile void* address) noexcept;
void wake_all_on_address(const volatile void* address) noexcept;
}  // namespace detail

// Returns once `word` no longer holds `old` (it may have changed back and
// forth meanwhile, as with std::atomic::wait).
template <AtomicWord T>
void atomic_wait(const std::atomic<T>& word, std::type_identity_t<T> old) noexcept {
  while (word.load() == old) detail::wait_on_address(&word, std::bit_cast<std::uint32_t>(old));
}
template <AtomicWord T>
void atomic_notify_one(std::atomic<T>& word) noexcept {
  detail::wake_one_on_address(&word);
}
template <AtomicWord T>
void atomic_notify_all(std::atomic<T>& word) noexcept {
  detail::wake_all_on_address(&word);
}
#else
template <AtomicWord T>
void atomic_wait(const std::atomic<T>& word, std::type_identity_t<T> old) noexcept {
  word.wait(old);
}
template <AtomicWord T>
void atomic_notify_one(std::atomic<T>& word) noexcept {
  word.notify_one();
}
template <AtomicWord T>
void atomic_notify_all(std::atomic<T>& word) noexcept {
  word.notify_all();
}
#endif

}  // namespace Ovrin
