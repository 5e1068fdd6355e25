// Parameter mapping and text, channel configuration reading, and the byte
// buffer of saved values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/core/ChannelLayout.h"
#include "framework/core/Parameter.h"
#include "framework/core/StateChunk.h"

using OvrinPlug::ChannelLayout;
using OvrinPlug::ChannelPair;
using OvrinPlug::Parameter;
using OvrinPlug::StateChunk;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The numbers that define a parameter's mapping. `step` also sets the display precision and the
// smallest allowed width of the range.
struct Range {
  double min, max, step, shape;
};

// Declares with shape 1 and sets the wanted shape afterwards, so the mapping tests also show that
// set_shape takes effect on a declared parameter.
void declare(Parameter& p, Range r, double default_value) {
  p.declare("P", default_value, r.min, r.max, r.step, "u", 1.0);
  p.set_shape(r.shape);
}

constexpr Range kPower{0.0, 100.0, 0.1, 2.0};
constexpr Range kSoftness{-4.0, 0.0, 0.1, 2.0};
constexpr Range kColor{-0.5, 0.5, 0.01, 1.0};

// The mapping is min + n^shape * (max - min), with n clamped to 0..1. For kPower 0.5 gives 0.25 *
// 100 = 25, for kSoftness -4 + 0.25 * 4 = -3. NaN maps to the minimum.
TEST(ParameterMapping, NormalisedToPlainFollowsShapeAndClamps) {
  struct Case {
    Range range;
    double normalized;
    double plain;
  };
  const Case cases[] = {
      {kPower, 0.0, 0.0},     {kPower, 0.5, 25.0}, {kPower, 1.0, 100.0},
      {kPower, 1.5, 100.0},   {kPower, -0.5, 0.0}, {kPower, kNaN, 0.0},
      {kSoftness, 0.5, -3.0}, {kColor, 0.5, 0.0},  {kColor, 0.25, -0.25},
  };
  for (const Case& c : cases) {
    Parameter p;
    declare(p, c.range, c.range.min);
    EXPECT_DOUBLE_EQ(p.from_normalized(c.normalized), c.plain)
        << "n=" << c.normalized << " shape=" << c.range.shape;
  }
}

// The inverse takes the root: 25 of 100 is 0.25, and with shape 2 its square root is 0.5. Values
// outside the range clamp first, and NaN gives 0.
TEST(ParameterMapping, PlainToNormalisedClampsAndInvertsShape) {
  struct Case {
    Range range;
    double plain;
    double normalized;
  };
  const Case cases[] = {
      {kPower, 25.0, 0.5},  {kPower, 10.0, std::sqrt(0.1)},
      {kPower, 250.0, 1.0}, {kPower, -3.0, 0.0},
      {kColor, 0.0, 0.5},   {kSoftness, kNaN, 0.0},
  };
  for (const Case& c : cases) {
    Parameter p;
    declare(p, c.range, c.range.min);
    EXPECT_DOUBLE_EQ(p.to_normalized(c.plain), c.normalized) << "v=" << c.plain;
  }
}

TEST(ParameterMapping, ShapedDefaultSurvivesRoundTrip) {
  Parameter p;
  // A default of 10 is normalised to sqrt(0.1), about 0.316, and must come back as 10 when the
  // host sends that number.
  declare(p, kPower, 10.0);
  EXPECT_DOUBLE_EQ(p.from_normalized(p.to_normalized(p.default_value())), 10.0);
}

TEST(ParameterDeclaration, RangeShapeAndValueRules) {
  Parameter p;
  // The range must be at least one step wide, so max rises from 0 to 1. The default of 3 is then
  // clamped to that new maximum, and shape 0 is replaced by 1.
  p.declare("Flat", 3.0, 0.0, 0.0, 1.0, "", 0.0);  // max below min + step, shape 0
  EXPECT_DOUBLE_EQ(p.max(), 1.0);
  EXPECT_DOUBLE_EQ(p.shape(), 1.0);
  EXPECT_DOUBLE_EQ(p.value(), 1.0);  // the default is kept inside the range
  // A shape of zero or below would break the mapping or its inverse, and a NaN or infinite one
  // would spoil every result, so the shape stays 1.
  for (double bad : {0.0, -2.0, kNaN, std::numeric_limits<double>::infinity()}) {
    p.set_shape(bad);
    EXPECT_DOUBLE_EQ(p.shape(), 1.0);
  }

  p.set_value(-5.0);
  EXPECT_DOUBLE_EQ(p.value(), 0.0);
  p.set_value(0.25);
  // Both setters ignore NaN and keep the stored 0.25, whereas from_normalized turns NaN into the
  // minimum.
  p.set_value(kNaN);
  p.set_normalized(kNaN);
  EXPECT_DOUBLE_EQ(p.value(), 0.25);
}

// The number of decimals follows the step and stops at 6, as the 1e-9 row shows. With decimals the
// value is rounded (2.26 becomes 2.3); with a whole step it is cut towards zero, so 2.7 shows as 2
// and -2.7 as -2.
TEST(ParameterText, PrecisionFromStepAndFormatting) {
  struct Case {
    double step;
    double value;
    int precision;
    const char* text;
  };
  const Case cases[] = {
      {0.1, 10.0, 1, "10.0"},     {0.01, 0.5, 2, "0.50"}, {0.1, -12.34, 1, "-12.3"},
      {0.5, 2.26, 1, "2.3"},      {1.0, 2.7, 0, "2"},     {1.0, -2.7, 0, "-2"},
      {1e-9, 1.0, 6, "1.000000"},
  };
  for (const Case& c : cases) {
    Parameter p;
    p.declare("P", 0.0, -100.0, 100.0, c.step, "", 1.0);
    EXPECT_EQ(p.display_precision(), c.precision) << "step " << c.step;
    char text[32];
    p.format(c.value, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(ParameterText, ParsingTakesLeadingNumberAndClamps) {
  Parameter p;
  p.declare("Attack", 10.0, 1.0, 100.0, 0.1, "ms", 1.0);
  struct Case {
    const char* text;
    bool ok;
    double plain;
  };
  // Text after the number is ignored, so "-7 ms" reads as -7 and then clamps to the minimum 1.
  // "nan" and "1e999", which overflows a double, are refused and not clamped.
  const Case cases[] = {{"12.5", true, 12.5}, {" +3", true, 3.0},   {"500", true, 100.0},
                        {"-7 ms", true, 1.0}, {"abc", false, 0.0},  {"", false, 0.0},
                        {"nan", false, 0.0},  {"1e999", false, 0.0}};
  for (const Case& c : cases) {
    double plain = 0.0;
    EXPECT_EQ(p.parse(c.text, plain), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_DOUBLE_EQ(plain, c.plain) << '"' << c.text << '"';
    }
  }
}

// Each word is read as number, dash, number, where both numbers may carry a sign. A word that does
// not fit, or whose number overflows an int, is skipped and reading goes on. The maxima start at
// 0, so the -1 in "-1-1" does not lower max_in.
TEST(ChannelConfiguration, ReadsPairsLikeScanf) {
  struct Case {
    const char* text;
    std::vector<ChannelPair> pairs;
    int max_in, max_out;
  };
  const Case cases[] = {
      {"1-1", {{1, 1}}, 1, 1},
      {"1-1 2-2", {{1, 1}, {2, 2}}, 2, 2},
      {"1-2x", {{1, 2}}, 1, 2},
      {"a-b 0-1", {{0, 1}}, 0, 1},
      {"-1-1", {{-1, 1}}, 0, 1},
      {"+2-+2", {{2, 2}}, 2, 2},
      {"99999999999-1 1-1", {{1, 1}}, 1, 1},
      {"", {}, 0, 0},
      {"2", {}, 0, 0},
  };
  for (const Case& c : cases) {
    const ChannelLayout layout = ChannelLayout::parse(c.text);
    EXPECT_EQ(layout.pairs(), c.pairs) << '"' << c.text << '"';
    EXPECT_EQ(layout.max_inputs(), c.max_in) << '"' << c.text << '"';
    EXPECT_EQ(layout.max_outputs(), c.max_out) << '"' << c.text << '"';
  }
}

// -1 on one side stands for any count there, but the other side must still match a pair: -1 with 2
// fits 2-2, while -1 with 3 fits nothing.
TEST(ChannelConfiguration, LegalIoMatchesPairsAndWildcards) {
  const ChannelLayout layout = ChannelLayout::parse("1-1 2-2");
  struct Case {
    int in, out;
    bool legal;
  };
  const Case cases[] = {{1, 1, true},  {2, 2, true},  {1, 2, false},  {0, 1, false},
                        {-1, 2, true}, {2, -1, true}, {-1, -1, true}, {-1, 3, false}};
  for (const Case& c : cases)
    EXPECT_EQ(layout.legal_io(c.in, c.out), c.legal) << c.in << "-" << c.out;
}

TEST(StateChunkBytes, ValuesAreLittleEndianWhateverTheMachine) {
  StateChunk chunk;
  chunk.put_double(1.0);
  chunk.put_int32(-2);
  // 1.0 has the bits 0x3FF0000000000000 and -2 is 0xFFFFFFFE, both written lowest byte first.
  const std::uint8_t expected[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0xFE, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(chunk.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(chunk.data(), expected, sizeof expected), 0);

  double d = 0.0;
  std::int32_t i = 0;
  // A getter returns the position after the value it read, which is where the next read starts: 0
  // to 8, then 8 to 12.
  EXPECT_EQ(chunk.get_double(d, 0), 8);
  EXPECT_EQ(chunk.get_int32(i, 8), 12);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(i, -2);
}

TEST(StateChunkBytes, ReadsOutsideTheBufferFailWithoutTouchingTheValue) {
  StateChunk chunk;
  chunk.put_double(3.5);
  chunk.put_int32(7);  // 12 bytes
  // With 12 bytes a double fits no later than position 4, so 5 is the first that fails. The
  // largest int would overflow in a plain pos + 8 check, and the smallest tests the negative side.
  const int positions[] = {
      -1, 5, 12, 13, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
  for (const int pos : positions) {
    double d = 42.0;
    EXPECT_EQ(chunk.get_double(d, pos), -1) << "pos " << pos;
    EXPECT_EQ(d, 42.0);
  }
  std::int32_t i = 9;
  // Four bytes from 9 would end at 13, one past the end; from 8 they end exactly at 12.
  EXPECT_EQ(chunk.get_int32(i, 9), -1);
  EXPECT_EQ(i, 9);
  EXPECT_EQ(chunk.get_int32(i, 8), 12);
}

}  // namespace
