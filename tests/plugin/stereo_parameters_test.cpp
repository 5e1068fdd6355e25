// The stereo plug-in's parameter table and saved record, as data.
#include "plugin/StereoCompressorParameters.h"
#include "plugin/StereoStateRecord.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

using namespace Ovrin;

namespace {
// Shifting the bit pattern, not copying memory, puts the lowest byte first whatever the machine's
// own byte order: 1.0 becomes six zero bytes, then F0 3F.
std::vector<std::uint8_t> le_doubles(std::initializer_list<double> values) {
  std::vector<std::uint8_t> bytes;
  for (double v : values) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return bytes;
}

// The inverse of le_doubles for one value. `at` counts bytes, not values, and nothing checks it:
// eight bytes must follow it.
double double_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t bits = 0;
  // Each byte is widened before the shift, because a plain int could not hold shifts up to 56.
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return std::bit_cast<double>(bits);
}
}  // namespace

// A parameter's index is also its place in a preset's values and in the record, so "Sidechain"
// must come right after the mono's 0-9.
TEST(StereoParameters, TheMonosTableThenSidechainAndTheSamePresets) {
  EXPECT_EQ(kSidechain, 10);
  EXPECT_EQ(kStereoParameterCount, 11);
  EXPECT_EQ(std::string(kSidechainDeclaration.name), "Sidechain");
  ASSERT_EQ(kSidechainDeclaration.values.size(), 2u);
  EXPECT_EQ(std::string(kSidechainDeclaration.values[0]), "Internal");
  EXPECT_EQ(std::string(kSidechainDeclaration.values[1]), "External");
  EXPECT_EQ(kSidechainDeclaration.default_index, 0);
  EXPECT_TRUE(kSidechainDeclaration.automatable);

  ASSERT_EQ(kStereoFactoryPresets.size(), kFactoryPresets.size());
  for (std::size_t p = 0; p < kFactoryPresets.size(); ++p) {
    EXPECT_EQ(std::string(kStereoFactoryPresets[p].name), kFactoryPresets[p].name);
    for (std::size_t i = 0; i < kParameterCount; ++i)
      EXPECT_EQ(kStereoFactoryPresets[p].values[i], kFactoryPresets[p].values[i]);
    EXPECT_EQ(kStereoFactoryPresets[p].values[kSidechain], kSidechainInternal);
  }
}

TEST(StereoStateRecord, ARecordComesBackAsWritten) {
  // The eleven values all differ, so two swapped slots would show. Some, such as -12.34 and 0.05,
  // have no exact binary form, so the bitwise comparison below would catch any rounding on the
  // way.
  const std::array<double, kStereoParameterCount> values{12.5,  3,    77, -12.34, 4.5, -1,
                                                         -0.25, 0.05, 6,  0.3,    1};
  const auto record = encode_stereo_record(values, true);
  // 12 header bytes, 11 values of 8 bytes and a 4-byte flag: 12 + 88 + 4 = 104.
  ASSERT_EQ(record.size(), 104u);
  // Eight tag bytes, then the version, 1, as four little-endian bytes. The tag's last byte, F2,
  // has its top bit set, which is the sign bit when the eight are read as a double.
  EXPECT_EQ(std::memcmp(record.data(), "OvCCSte\xF2\x01\x00\x00\x00", 12), 0);
  // Read as the mono record's "Power", the tag is negative: never a mono value.
  EXPECT_LT(double_at(record, 0), 0);

  const ReceivedStereoRecord got = take_apart_stereo_record(record);
  EXPECT_TRUE(got.readable);
  EXPECT_TRUE(got.stereo);
  ASSERT_EQ(got.values.size(), kStereoRecordValuesSize);
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(double_at(got.values, 8 * i)),
              std::bit_cast<std::uint64_t>(values[i]));
  ASSERT_EQ(got.flag.size(), 4u);
  EXPECT_EQ(got.flag[0], 1);
  // Byte 100 is the flag's first: 12 of header plus 88 of values.
  EXPECT_EQ(encode_stereo_record(values, false)[100], 0);
}

TEST(StereoStateRecord, RecordsOfEitherKindAreCutAsTheMonoCutsItsOwn) {
  // The mono plug-in's record: its ten values and its flag, whatever comes after.
  auto mono = le_doubles({10, 10, 10, 0, 2, 0, 0, 0.01, 0, 0.5});
  mono.insert(mono.end(), {2, 0, 0, 0});
  const auto stereo = encode_stereo_record({1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 1}, false);
  auto padded = mono;
  padded.insert(padded.end(), 16, 0xAB);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool stereo;
    // Sizes in bytes, not in values. A cut value keeps the bytes that arrived: a stereo record of
    // 30 bytes leaves 30 - 12 = 18. Five bytes of the tag are not enough to tell a stereo record,
    // so they count as mono values.
    std::size_t values, flag;
  };
  const std::vector<std::uint8_t> s(stereo.begin(), stereo.end());
  auto padded_stereo = s;
  padded_stereo.insert(padded_stereo.end(), 9, 0xCD);
  const Case cases[] = {
      {"mono record", mono, false, 80, 4},
      {"mono record with more after it", padded, false, 80, 4},
      {"mono values without the flag", {mono.begin(), mono.begin() + 80}, false, 80, 0},
      {"mono cut inside the flag", {mono.begin(), mono.begin() + 82}, false, 80, 2},
      {"mono cut inside a value", {mono.begin(), mono.begin() + 43}, false, 43, 0},
      {"empty", {}, false, 0, 0},
      {"a prefix of the tag", {s.begin(), s.begin() + 5}, false, 5, 0},
      {"stereo cut inside the header", {s.begin(), s.begin() + 10}, true, 0, 0},
      {"stereo header only", {s.begin(), s.begin() + 12}, true, 0, 0},
      {"stereo cut inside a value", {s.begin(), s.begin() + 30}, true, 18, 0},
      {"stereo without the flag", {s.begin(), s.begin() + 100}, true, 88, 0},
      {"stereo cut inside the flag", {s.begin(), s.begin() + 101}, true, 88, 1},
      {"stereo record with more after it", padded_stereo, true, 88, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReceivedStereoRecord got = take_apart_stereo_record(c.bytes);
    EXPECT_TRUE(got.readable);
    EXPECT_EQ(got.stereo, c.stereo);
    EXPECT_EQ(got.values.size(), c.values);
    EXPECT_EQ(got.flag.size(), c.flag);
    if (c.values > 0) {
      // The values are a view into the caller's bytes, past the 12-byte header for stereo, so
      // those bytes must outlive the result. An empty view's pointer is not compared.
      EXPECT_EQ(got.values.data(), c.bytes.data() + (c.stereo ? 12 : 0));
    }
  }
  // Mono values land on parameters 0-9 only: "Sidechain" keeps its value.
  EXPECT_EQ(take_apart_stereo_record(mono).values.size(), kParameterCount * sizeof(double));
  // The flag's bytes come through as they are: 2 is not turned into 1.
  EXPECT_EQ(take_apart_stereo_record(mono).flag[0], 2);
}

TEST(StereoStateRecord, AnUnknownVersionIsRefusedWhole) {
  for (const int version : {0, 2, 255}) {
    auto record = encode_stereo_record({}, true);
    // Byte 8 is the version's lowest, right after the tag. The record is otherwise whole, so only
    // the version can cause the refusal.
    record[8] = static_cast<std::uint8_t>(version);
    const ReceivedStereoRecord got = take_apart_stereo_record(record);
    EXPECT_FALSE(got.readable) << version;
    EXPECT_TRUE(got.values.empty());
    EXPECT_TRUE(got.flag.empty());
  }
}

TEST(StereoStateRecord, EitherKindBecomesTheStereoPluginsOwnSavedValues) {
  // Eleven values and the flag, as the plug-in saves its parameters; a mono
  // record gets the current "Sidechain" between its values and its flag.
  auto mono = le_doubles({10, 10, 10, 0, 2, 0, 0, 0.01, 0, 0.5});
  mono.insert(mono.end(), {1, 0, 0, 0});
  const auto stereo = encode_stereo_record({1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 1}, true);
  const std::vector<std::uint8_t> s(stereo.begin(), stereo.end());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> record;
    // Expected bytes: a whole mono record gives 80 + 8 + 4 = 92, and one cut in its flag 80 + 8 +
    // 1 = 89. With only 43 bytes the values are incomplete, so no "Sidechain" is added: it would
    // land at the wrong offset.
    std::size_t size;
  };
  const Case cases[] = {
      {"mono record", mono, 92},
      {"mono values only", {mono.begin(), mono.begin() + 80}, 88},
      {"mono cut inside the flag", {mono.begin(), mono.begin() + 81}, 89},
      {"mono cut inside a value", {mono.begin(), mono.begin() + 43}, 43},
      {"stereo record", s, 92},
      {"stereo cut inside a value", {s.begin(), s.begin() + 50}, 38},
      {"stereo header only", {s.begin(), s.begin() + 12}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = saved_values_of(c.record, 1.0);
    // Even a bare header gives a result, of size 0; having no result at all is kept for a refused
    // record.
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size, c.size);
  }

  const auto from_mono = saved_values_of(mono, 1.0);
  EXPECT_EQ(std::memcmp(from_mono->bytes.data(), mono.data(), 80), 0);
  // "Sidechain" sits at byte 80, after ten values of 8 bytes, which moves the flag to byte 88.
  EXPECT_EQ(double_at(from_mono->view(), 80), 1.0);
  EXPECT_EQ(from_mono->bytes[88], 1);
  // The current setting passed here is 0 while the record holds 1: the match below shows that a
  // stereo record's own "Sidechain" wins.
  const auto from_stereo = saved_values_of(s, 0.0);
  EXPECT_EQ(std::memcmp(from_stereo->bytes.data(), s.data() + 12, 92), 0);

  auto unknown = stereo;
  unknown[8] = 9;
  EXPECT_FALSE(saved_values_of(unknown, 0.0).has_value());
}
