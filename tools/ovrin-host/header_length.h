// The length of the audio data that a file's header announces, to tell a cut
// file from a complete one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ovrin_host {

// The byte offset at which the audio data ends by the header of a WAV (also
// big-endian and 64-bit RIFF), AIFF, Wave64 or CAF file. nullopt for other
// formats, for a header we cannot follow, and for a length field of 0 or with
// every bit set, which programs that write a stream put there because they
// cannot go back to fill it in.
std::optional<std::uint64_t> announced_data_end(const std::filesystem::path& path);

}  // namespace ovrin_host
