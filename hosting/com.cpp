/*
 * Converts text between UTF-16, UTF-8 and fixed-size fields, and names result codes for messages.
 * Both Unicode directions decode one code point at a time and hand it to an append helper that
 * encodes it in the other form. Input that fails a decoder's checks becomes U+FFFD and decoding
 * goes on, so neither direction reports an error.
 */
#include "hosting/com.h"

#include <algorithm>
#include <cstring>

namespace Ovrin::hosting {

namespace {

// The lead byte's high bits give the sequence length, and each later byte carries six bits. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, giving
    // D83D DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::string to_utf8(const vst3::char16* text, std::size_t max_units) {
  std::string out;
  if (!text) return out;
  std::size_t i = 0;
  while (i < max_units && text[i] != 0) {
    const char32_t unit = text[i++];
    // The bound is checked again before the second unit is read, as max_units may fall between the
    // halves of a pair.
    if (unit >= 0xD800 && unit <= 0xDBFF && i < max_units && text[i] >= 0xDC00 &&
        text[i] <= 0xDFFF) {
      const char32_t low = text[i++];
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t extra = 0;
    char32_t cp = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1Fu;
      } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0Fu;
      } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07u;
      }
    }
    // A stray continuation byte or a lead of F8 and above leaves extra at 0 and fails here, as
    // does a sequence cut off by the end of the text.
    bool ok = lead < 0x80 || (extra > 0 && i + extra < utf8.size());
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (!ok) {
      append_utf16(out, kReplacement);
      // Only the lead byte is skipped, so a valid character after it survives: C3 41 gives U+FFFD
      // and then "A".
      ++i;
      continue;
    }
    append_utf16(out, cp);
    i += extra + 1;
  }
  return out;
}

void copy_utf16(std::u16string_view text, vst3::char16* dest, std::size_t capacity) {
  if (!dest || capacity == 0) return;
  // One unit is kept for the terminator: with capacity 4, a text of six units is cut to three.
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(dest, text.data(), n * sizeof(vst3::char16));
  dest[n] = 0;
}

std::string from_field(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

std::string uid_to_string(const vst3::int8* bytes) { return vst3::uid_text(bytes); }

std::string result_name(vst3::tresult result) {
  switch (result) {
    case vst3::kResultOk:
      return "kResultOk";
    case vst3::kResultFalse:
      return "kResultFalse";
    case vst3::kNoInterface:
      return "kNoInterface";
    case vst3::kInvalidArgument:
      return "kInvalidArgument";
    case vst3::kNotImplemented:
      return "kNotImplemented";
    case vst3::kInternalError:
      return "kInternalError";
    case vst3::kNotInitialized:
      return "kNotInitialized";
    case vst3::kOutOfMemory:
      return "kOutOfMemory";
    default:
      // An unlisted code keeps its number, so the message still identifies it.
      return "result " + std::to_string(result);
  }
}

}  // namespace Ovrin::hosting
