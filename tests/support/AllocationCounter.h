// Counts heap allocations made through the global operator new of the test
// program, so a test can prove that a stretch of audio work allocates nothing.
// Link the `ovrin_test_allocation_counter` object library to get it.
#pragma once

// Allocations made so far, on every thread.
long allocation_count();

namespace OvrinTest {
// Counts the allocations of the calling thread while it lives.
class ThreadAllocations {
 public:
  ThreadAllocations();
  ~ThreadAllocations();
  ThreadAllocations(const ThreadAllocations&) = delete;
  ThreadAllocations& operator=(const ThreadAllocations&) = delete;
  long count() const;

 private:
  long start;
};
}  // namespace OvrinTest
