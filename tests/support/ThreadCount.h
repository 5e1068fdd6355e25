// The number of threads the test process has right now, so that a test can
// prove a stretch of work started none. Link `ovrin_test_thread_count`.
#pragma once

#include <cstddef>

namespace OvrinTest {
std::size_t process_thread_count();
}  // namespace OvrinTest
