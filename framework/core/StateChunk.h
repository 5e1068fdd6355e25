// A growable byte buffer for saved state and preset values. Numbers are stored
// little-endian whatever the machine, so records are portable between builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OvrinPlug {

class StateChunk {
 public:
  StateChunk() = default;

  // Appending grows the buffer by the value's size (may allocate).
  void put_double(double value);
  void put_int32(std::int32_t value);
  void put_bytes(const void* data, std::size_t size);

  // Reading at `pos` returns the position after the value; when the value would
  // not lie entirely inside the buffer (or `pos` is negative) nothing is read,
  // `value` keeps its content and the result is -1. No allocation.
  int get_double(double& value, int pos) const;
  int get_int32(std::int32_t& value, int pos) const;
  int get_bytes(void* data, std::size_t size, int pos) const;

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  void clear() { bytes_.clear(); }
  void reserve(std::size_t size) { bytes_.reserve(size); }
  void resize(std::size_t size) { bytes_.resize(size); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace OvrinPlug
