/*
 * Satisfies start_writeback with a no-op; no early write-out happens.
 */
#include "writeback.h"

namespace ovrin_host {

// Parameters stay unnamed because nothing reads them.
void start_writeback(int, std::int64_t, std::int64_t) {}

}  // namespace ovrin_host
