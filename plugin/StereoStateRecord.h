// The stereo compressor's saved record, and how a received one is taken apart.
//
// Layout, all numbers little-endian:
//
//   offset  size  content
//        0     8  tag "OvCCSte" and the byte 0xF2
//        8     4  version, unsigned 32-bit, 1
//       12    88  eleven doubles: the ten compressor values, then "Sidechain",
//                 plain values in parameter order
//      100     4  bypass flag, signed 32-bit, 1 on, 0 off
//
// The mono plug-in's record (ten doubles and the flag, no header) is accepted
// too, so that settings move from the mono plug-in to the stereo one. Read as
// the mono record's first value, the tag is a negative number, which the mono
// plug-in never writes (its "Power" is never below 0): the two kinds of record
// cannot be mistaken for each other.
#pragma once

#include "plugin/StereoCompressorGraph.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Ovrin {
inline constexpr std::array<std::uint8_t, 8> kStereoRecordTag{'O', 'v', 'C', 'C',
                                                              'S', 't', 'e', 0xF2};
inline constexpr std::uint32_t kStereoRecordVersion = 1;
inline constexpr std::size_t kStereoRecordHeaderSize = 12;
inline constexpr std::size_t kStereoRecordValuesSize = kStereoParameterCount * sizeof(double);
inline constexpr std::size_t kStereoRecordSize =
    kStereoRecordHeaderSize + kStereoRecordValuesSize + sizeof(std::int32_t);
// The mono plug-in's record.
inline constexpr std::size_t kMonoRecordValuesSize = kParameterCount * sizeof(double);
inline constexpr std::size_t kMonoRecordSize = kMonoRecordValuesSize + sizeof(std::int32_t);

std::array<std::uint8_t, kStereoRecordSize> encode_stereo_record(
    const std::array<double, kStereoParameterCount>& values, bool bypassed);

// A received record, taken apart without judging the values: the caller
// stores them as it stores any saved values (each clamped into its range, a
// NaN field leaving its parameter as it is) and decides about the flag as it
// does for the mono plug-in.
struct ReceivedStereoRecord {
  // False only for a stereo record of a version this build does not know;
  // then nothing of it may be used.
  bool readable = true;
  bool stereo = false;
  // Leading bytes of the saved values in parameter order, from parameter 0:
  // they replace the leading bytes of the current values, so a cut record
  // changes only the parameters it holds whole or in part. A mono record
  // holds the ten compressor values at most; "Sidechain" keeps its value.
  std::span<const std::uint8_t> values;
  // The bypass flag's bytes that arrived after the values (0 to 4).
  std::span<const std::uint8_t> flag;
};

ReceivedStereoRecord take_apart_stereo_record(std::span<const std::uint8_t> bytes);

// A received record in the shape of the plug-in's own saved values: the
// eleven little-endian doubles in parameter order, then the flag's bytes
// that arrived, cut where the record was cut, so that a record too short for
// the values gets the answer the mono plug-in gives a short one of its own.
// A whole mono record takes `current_sidechain` as its "Sidechain" value.
struct SavedValues {
  std::array<std::uint8_t, kStereoRecordValuesSize + sizeof(std::int32_t)> bytes{};
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};
// Empty for a record of an unknown version, which nothing may be taken from.
std::optional<SavedValues> saved_values_of(std::span<const std::uint8_t> record,
                                           double current_sidechain);
}  // namespace Ovrin
