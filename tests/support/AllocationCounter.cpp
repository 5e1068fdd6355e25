// Replaces the global operator new of the test program with one that counts.
// Kept in its own file so that no call site sees the malloc/free pairing inline.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
thread_local long thread_allocations = 0;
}  // namespace

long allocation_count() { return allocations.load(std::memory_order_relaxed); }

namespace OvrinTest {
ThreadAllocations::ThreadAllocations() : start(thread_allocations) {}
ThreadAllocations::~ThreadAllocations() = default;
long ThreadAllocations::count() const { return thread_allocations - start; }
}  // namespace OvrinTest

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  ++thread_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
