// Texts into the host's fixed buffers: cut to the capacity (the NUL
// included) at a character boundary, so no UTF-8 sequence is left half.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace OvrinPlug {

inline void copy_text(std::string_view text, char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  std::size_t n = std::min(text.size(), capacity - 1);
  // Back off over continuation bytes (10xxxxxx) to the start of the cut character.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace OvrinPlug
