// Counts heap allocations made by the current thread while armed, through a
// replacement of the global operator new in this test program.
#pragma once

namespace probe {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  int count() const;
};

}  // namespace probe
