#include "header_length.h"

#include <array>
#include <cstring>
#include <fstream>

namespace ovrin_host {
namespace {

using Bytes = std::array<unsigned char, 16>;

class Header {
 public:
  explicit Header(const std::filesystem::path& path) : in_(path, std::ios::binary) {}

  // `count` bytes at `offset`, or false past the end.
  bool read(std::uint64_t offset, std::size_t count, Bytes& into) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in_.gcount()) == count;
  }

 private:
  std::ifstream in_;
};

std::uint64_t number(const unsigned char* p, int bytes, bool big_endian) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value |= static_cast<std::uint64_t>(p[big_endian ? bytes - 1 - i : i]) << (8 * i);
  return value;
}

bool is(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A stream's writer leaves the length at 0 or at all bits set.
std::optional<std::uint64_t> unless_stream(std::uint64_t length, int bytes,
                                           std::uint64_t data_end) {
  const std::uint64_t all = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
  if (length == 0 || length == all) return std::nullopt;
  return data_end;
}

// Chunks of a 4-byte id and a 4-byte length, each padded to an even length.
// RIFF and RIFX (WAV), RF64 and BW64 (WAV over 4 GB, the lengths in "ds64"),
// FORM (AIFF and AIFF-C).
std::optional<std::uint64_t> riff_like(Header& file, const Bytes& head) {
  const bool aiff = is(head.data(), "FORM");
  const bool big = aiff || is(head.data(), "RIFX");
  const bool wide = is(head.data(), "RF64") || is(head.data(), "BW64");
  const char* data_id = aiff ? "SSND" : "data";
  std::uint64_t wide_data_length = 0;
  std::uint64_t at = 12;
  Bytes chunk{};
  for (int chunks = 0; chunks < 1000 && file.read(at, 8, chunk); ++chunks) {
    const std::uint64_t length = number(chunk.data() + 4, 4, big);
    if (wide && is(chunk.data(), "ds64")) {
      Bytes sizes{};
      if (!file.read(at + 8, 16, sizes)) return std::nullopt;
      wide_data_length = number(sizes.data() + 8, 8, false);
    }
    if (is(chunk.data(), data_id)) {
      if (wide && length == 0xffffffff)
        return unless_stream(wide_data_length, 8, at + 8 + wide_data_length);
      return unless_stream(length, 4, at + 8 + length);
    }
    at += 8 + length + (length & 1);
  }
  return std::nullopt;
}

// Chunks of a 16-byte GUID and an 8-byte length that counts the 24 bytes of
// its own header, each padded to 8 bytes.
std::optional<std::uint64_t> wave64(Header& file) {
  constexpr Bytes kData = {'d',  'a',  't',  'a',  0xf3, 0xac, 0xd3, 0x11,
                           0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
  std::uint64_t at = 40;
  Bytes guid{}, size{};
  for (int chunks = 0; chunks < 1000 && file.read(at, 16, guid) && file.read(at + 16, 8, size);
       ++chunks) {
    const std::uint64_t length = number(size.data(), 8, false);
    if (guid == kData) return unless_stream(length, 8, at + length);
    if (length < 24) return std::nullopt;
    at += (length + 7) / 8 * 8;
  }
  return std::nullopt;
}

// Chunks of a 4-byte type and an 8-byte big-endian length; the audio data
// chunk starts with a 4-byte edit count, which its length includes.
std::optional<std::uint64_t> caf(Header& file) {
  std::uint64_t at = 8;
  Bytes chunk{};
  for (int chunks = 0; chunks < 1000 && file.read(at, 12, chunk); ++chunks) {
    const std::uint64_t length = number(chunk.data() + 4, 8, true);
    if (is(chunk.data(), "data")) return unless_stream(length, 8, at + 12 + length);
    if (length > (std::uint64_t{1} << 62)) return std::nullopt;
    at += 12 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> announced_data_end(const std::filesystem::path& path) {
  Header file(path);
  Bytes head{};
  if (!file.read(0, 16, head)) return std::nullopt;
  const unsigned char* form = head.data() + 8;
  if ((is(head.data(), "RIFF") || is(head.data(), "RIFX") || is(head.data(), "RF64") ||
       is(head.data(), "BW64")) &&
      is(form, "WAVE"))
    return riff_like(file, head);
  if (is(head.data(), "FORM") && (is(form, "AIFF") || is(form, "AIFC")))
    return riff_like(file, head);
  if (is(head.data(), "riff") && head[4] == 0x2e && head[5] == 0x91) return wave64(file);
  if (is(head.data(), "caff")) return caf(file);
  return std::nullopt;
}

}  // namespace ovrin_host
