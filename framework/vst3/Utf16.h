// Text conversions between our 8-bit strings and the UTF-16 buffers of the host
// interfaces. All of them truncate to the destination and always terminate it;
// none allocates.
#pragma once

#include <cstddef>
#include <string_view>

namespace OvrinPlug {

// Widens byte by byte (each byte becomes one UTF-16 unit, i.e. Latin-1), cutting
// to capacity - 1 units plus the terminating 0.
void copy_to_utf16(char16_t* out, std::size_t capacity, std::string_view text);

template <std::size_t N>
void copy_to_utf16(char16_t (&out)[N], std::string_view text) {
  copy_to_utf16(out, N, text);
}

// Copies 8-bit text with truncation and zero fill of the whole field.
void copy_to_field(char* out, std::size_t capacity, std::string_view text);

template <std::size_t N>
void copy_to_field(char (&out)[N], std::string_view text) {
  copy_to_field(out, N, text);
}

// Narrows zero-terminated UTF-16 text (at most `max_units` units read) to ASCII
// into `out` (capacity bytes, always terminated). Stops at the first unit outside
// ASCII. Returns false when `text` is null.
bool narrow_to_ascii(const char16_t* text, std::size_t max_units, char* out, std::size_t capacity);

}  // namespace OvrinPlug
