#include <fcntl.h>

#include "writeback.h"

namespace ovrin_host {

void start_writeback(int fd, std::int64_t offset, std::int64_t length) {
  // Starts the write-out of pages already dirty in the range and returns; a
  // failure only means that the final sync does all the work.
  (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace ovrin_host
