// Early write-back of a file being written, so that the sync before it is
// renamed into place has little left to wait for.
#pragma once

#include <cstdint>

namespace ovrin_host {

// Asks the system to start writing `length` bytes from `offset` of `fd` to the
// disk without waiting for it; a hint, which does nothing where unsupported.
void start_writeback(int fd, std::int64_t offset, std::int64_t length);

}  // namespace ovrin_host
