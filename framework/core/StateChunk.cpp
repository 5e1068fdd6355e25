/*
 * Appends numbers and raw bytes to one growing buffer and reads them back from a position the
 * caller carries along. Numbers pass through a small byte array in a fixed order, then through
 * put_bytes or get_bytes, so the bounds check sits in get_bytes alone. The bytes hold no type or
 * length marks, so reads must follow the order of the writes.
 */
#include "framework/core/StateChunk.h"

#include <bit>
#include <cstring>
#include <limits>

namespace OvrinPlug {
namespace {

template <typename Unsigned>
void store_little_endian(Unsigned value, std::uint8_t* out) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
    out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFu);
}

template <typename Unsigned>
Unsigned load_little_endian(const std::uint8_t* in) {
  Unsigned value = 0;
  for (std::size_t i = 0; i < sizeof(Unsigned); ++i)
    value = static_cast<Unsigned>(value | (static_cast<Unsigned>(in[i]) << (8 * i)));
  return value;
}

}  // namespace

void StateChunk::put_double(double value) {
  std::uint8_t bytes[8];
  store_little_endian(std::bit_cast<std::uint64_t>(value), bytes);
  put_bytes(bytes, sizeof bytes);
}

void StateChunk::put_int32(std::int32_t value) {
  std::uint8_t bytes[4];
  store_little_endian(std::bit_cast<std::uint32_t>(value), bytes);
  put_bytes(bytes, sizeof bytes);
}

void StateChunk::put_bytes(const void* data, std::size_t size) {
  // With size 0 the pointer is never used, so it may be null. Otherwise it must not point into
  // this buffer, because insert cannot take a range of its own vector.
  if (size == 0) return;
  const auto* first = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), first, first + size);
}

int StateChunk::get_bytes(void* data, std::size_t size, int pos) const {
  // A failed read's -1 fails here again when passed on as the next position, so a chain of reads
  // can be checked once at its end.
  if (pos < 0) return -1;
  const auto start = static_cast<std::size_t>(pos);
  // Written so that no sum can overflow.
  if (start > bytes_.size() || size > bytes_.size() - start) return -1;
  const std::size_t end = start + size;
  // The end position is returned as an int, so a value ending beyond that range counts as
  // unreadable.
  if (end > static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;
  if (size > 0) std::memcpy(data, bytes_.data() + start, size);
  return static_cast<int>(end);
}

int StateChunk::get_double(double& value, int pos) const {
  std::uint8_t bytes[8];
  const int next = get_bytes(bytes, sizeof bytes, pos);
  if (next >= 0) value = std::bit_cast<double>(load_little_endian<std::uint64_t>(bytes));
  return next;
}

int StateChunk::get_int32(std::int32_t& value, int pos) const {
  std::uint8_t bytes[4];
  const int next = get_bytes(bytes, sizeof bytes, pos);
  if (next >= 0) value = std::bit_cast<std::int32_t>(load_little_endian<std::uint32_t>(bytes));
  return next;
}

}  // namespace OvrinPlug
