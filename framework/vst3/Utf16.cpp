/*
 * Bounded text copies between 8-bit and UTF-16 buffers, where capacities count the terminator and
 * longer text is cut.
 */
#include "framework/vst3/Utf16.h"

#include <algorithm>
#include <cstring>

namespace OvrinPlug {

void copy_to_utf16(char16_t* out, std::size_t capacity, std::string_view text) {
  if (out == nullptr || capacity == 0) return;
  const std::size_t count = std::min(text.size(), capacity - 1);
  // Through unsigned char, so byte 0xE9 becomes 0x00E9 and not 0xFFE9.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  out[count] = u'\0';
}

void copy_to_field(char* out, std::size_t capacity, std::string_view text) {
  if (out == nullptr || capacity == 0) return;
  // Clearing the whole field also supplies the terminator, as at most capacity - 1 bytes follow.
  std::memset(out, 0, capacity);
  std::memcpy(out, text.data(), std::min(text.size(), capacity - 1));
}

bool narrow_to_ascii(const char16_t* text, std::size_t max_units, char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  out[0] = '\0';
  if (text == nullptr) return false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < max_units && count + 1 < capacity; ++i) {
    const char16_t unit = text[i];
    if (unit == u'\0' || unit > 0x7F) break;
    out[count++] = static_cast<char>(unit);
  }
  out[count] = '\0';
  // True even when the text was cut short or stopped at a non-ASCII unit.
  return true;
}

}  // namespace OvrinPlug
