/*
 * Writes the stereo settings as a fixed-size byte record and turns received bytes back into saved
 * values. Decoding runs in two stages: the record is first split into spans that still point into
 * the caller's bytes, then those pieces are copied into one buffer in the stereo order. Short
 * input is cut at each stage, not rejected; only an unknown version yields no result.
 */
#include "plugin/StereoStateRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace Ovrin {
namespace {
void put_le(std::uint8_t* at, std::uint64_t value, std::size_t size) {
  // Shifting makes the byte order independent of the machine; size may be at most 8, since a wider
  // shift of 64 bits is undefined.
  for (std::size_t i = 0; i < size; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return value;
}

// The values part from `values_at` and the flag after it, both cut to what arrived.
ReceivedStereoRecord parts(std::span<const std::uint8_t> bytes, std::size_t values_at,
                           std::size_t values_size, bool stereo) {
  ReceivedStereoRecord record;
  record.stereo = stereo;
  const std::size_t values_end = std::min(bytes.size(), values_at + values_size);
  // When the input ends before values_at, the subtraction would wrap round, so values stays empty.
  if (values_end > values_at) record.values = bytes.subspan(values_at, values_end - values_at);
  if (bytes.size() > values_at + values_size) {
    const std::size_t flag_at = values_at + values_size;
    // Bytes beyond the four of the flag are ignored.
    record.flag = bytes.subspan(flag_at, std::min<std::size_t>(bytes.size() - flag_at, 4));
  }
  return record;
}
}  // namespace

std::array<std::uint8_t, kStereoRecordSize> encode_stereo_record(
    const std::array<double, kStereoParameterCount>& values, bool bypassed) {
  std::array<std::uint8_t, kStereoRecordSize> record{};
  std::copy(kStereoRecordTag.begin(), kStereoRecordTag.end(), record.begin());
  put_le(record.data() + kStereoRecordTag.size(), kStereoRecordVersion, 4);
  for (std::size_t i = 0; i < values.size(); ++i)
    put_le(record.data() + kStereoRecordHeaderSize + i * sizeof(double),
           std::bit_cast<std::uint64_t>(values[i]), sizeof(double));
  put_le(record.data() + kStereoRecordHeaderSize + kStereoRecordValuesSize, bypassed ? 1 : 0, 4);
  return record;
}

ReceivedStereoRecord take_apart_stereo_record(std::span<const std::uint8_t> bytes) {
  const bool tagged = bytes.size() >= kStereoRecordTag.size() &&
                      std::equal(kStereoRecordTag.begin(), kStereoRecordTag.end(), bytes.begin());
  // Input shorter than the tag also lands here and is read as mono values from offset 0.
  if (!tagged) return parts(bytes, 0, kMonoRecordValuesSize, false);
  if (bytes.size() >= kStereoRecordHeaderSize &&
      get_le32(bytes.data() + kStereoRecordTag.size()) != kStereoRecordVersion) {
    ReceivedStereoRecord unknown;
    unknown.readable = false;
    unknown.stereo = true;
    return unknown;
  }
  // A record cut inside its header holds no values: it changes nothing, as an
  // empty one does.
  return parts(bytes, kStereoRecordHeaderSize, kStereoRecordValuesSize, true);
}
std::optional<SavedValues> saved_values_of(std::span<const std::uint8_t> record,
                                           double current_sidechain) {
  const ReceivedStereoRecord parts = take_apart_stereo_record(record);
  if (!parts.readable) return std::nullopt;
  SavedValues saved;
  auto append = [&saved](std::span<const std::uint8_t> bytes) {
    // No bounds check is needed: the largest cases, 88 + 4 stereo and 80 + 8 + 4 mono, both fill
    // exactly 92 bytes.
    std::copy(bytes.begin(), bytes.end(), saved.bytes.begin() + saved.size);
    saved.size += bytes.size();
  };
  append(parts.values);
  // Only after ten whole doubles does the next byte fall on the eleventh slot; a 40-byte mono
  // record stays 40 bytes long.
  if (!parts.stereo && parts.values.size() == kMonoRecordValuesSize) {
    put_le(saved.bytes.data() + saved.size, std::bit_cast<std::uint64_t>(current_sidechain),
           sizeof(double));
    saved.size += sizeof(double);
  }
  append(parts.flag);  // there is none unless the values arrived whole
  return saved;
}
}  // namespace Ovrin
