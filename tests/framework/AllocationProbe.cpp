/*
 * Constructing a counter zeroes and arms the calling thread's tally, the replaced operator new
 * raises it, and destruction disarms it, so the tally covers one thread and one counter's
 * lifetime.
 */
#include "AllocationProbe.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_armed = false;
thread_local int t_count = 0;
}  // namespace

namespace probe {
AllocationCounter::AllocationCounter() {
  t_count = 0;
  t_armed = true;
}
AllocationCounter::~AllocationCounter() { t_armed = false; }
int AllocationCounter::count() const { return t_count; }
}  // namespace probe

void* operator new(std::size_t size) {
  if (t_armed) ++t_count;
  // malloc(0) may return null, which would read as exhaustion.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
