// Linux: one entry per thread in the process's task folder.
#include "ThreadCount.h"

#include <filesystem>

namespace OvrinTest {
std::size_t process_thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}
}  // namespace OvrinTest
