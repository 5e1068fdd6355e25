// Parameters through the params extension: descriptions, values, texts and
// the flush that applies parameter events outside processing; bad ids,
// indices, null pointers and small text buffers.
#include "ClapFixture.h"

#include <cstring>
#include <limits>
#include <string>

#include "framework/clap/ClapText.h"

using namespace OvrinTest;

namespace {

// Indices and ids are different numbers: with 11 parameters the last index is 10, while 10 as an
// id is unknown and get_value refuses it.
TEST(ClapParams, TheVst3ModulesParametersWithTheirIdsAndRanges) {
  auto p = make_clap_instance();
  const clap::PluginParams& params = *p->params();
  ASSERT_EQ(params.count(p->plugin()), 11u);
  // Minimum, maximum and default are in plain units, such as -40 to 0 for the threshold, not
  // normalized to 0 to 1.
  struct Row {
    clap::Id id;
    const char* name;
    double min, max, def;
  };
  const Row rows[] = {{0, "Power", 0, 100, 10},
                      {3, "Threshold", -40, 0, 0},
                      {8, "Makeup Gain", 0, 40, 0},
                      {9, "Dry/Wet", 0, 1, 1},
                      {kClapBypass, "Bypass", 0, 1, 0}};
  // Each row is searched for by id among all the parameters, so the test doesn't depend on their
  // order. The checks above the `continue` cover every parameter, those below it only the row's
  // own.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool found = false;
    for (std::uint32_t i = 0; i < params.count(p->plugin()); ++i) {
      clap::ParamInfo info{};
      ASSERT_TRUE(params.get_info(p->plugin(), i, &info));
      EXPECT_NE(info.id, clap::kInvalidId);
      EXPECT_LE(info.min_value, info.default_value);
      EXPECT_LE(info.default_value, info.max_value);
      // Values at init are the defaults hosts are told of.
      EXPECT_EQ(value_of(*p, info.id), info.default_value) << info.name;
      if (info.id != row.id) continue;
      found = true;
      EXPECT_STREQ(info.name, row.name);
      EXPECT_EQ(info.min_value, row.min);
      EXPECT_EQ(info.max_value, row.max);
      EXPECT_EQ(info.default_value, row.def);
      EXPECT_NE(info.flags & clap::kParamIsAutomatable, 0u);
      // Checked both ways: Bypass must have the flag and the other rows must not.
      EXPECT_EQ((info.flags & clap::kParamIsBypass) != 0, row.id == kClapBypass);
    }
    // Without this a missing id would pass unnoticed, because its checks would never run.
    EXPECT_TRUE(found);
  }
  clap::ParamInfo info{};
  EXPECT_FALSE(params.get_info(p->plugin(), 11, &info));
  EXPECT_FALSE(params.get_info(p->plugin(), 0, nullptr));
  double value = 0;
  EXPECT_FALSE(params.get_value(p->plugin(), 10, &value));
  EXPECT_FALSE(params.get_value(p->plugin(), clap::kInvalidId, &value));
  EXPECT_FALSE(params.get_value(p->plugin(), 0, nullptr));
}

TEST(ClapParams, TextsCarryUnitsAndReadBack) {
  auto p = make_clap_instance();
  const clap::PluginParams& params = *p->params();
  // The value read back has its own column because it can differ from the one put in: -99 is shown
  // as "-40.0 dB" and reads back as -40.
  struct Row {
    clap::Id id;
    double value;
    const char* text;
    double read_back;
  };
  const Row rows[] = {{0, 25, "25.0 ms", 25},    {3, -12.5, "-12.5 dB", -12.5},
                      {4, 4, "4.0", 4},          {9, 0.5, "0.50", 0.5},
                      {kClapBypass, 1, "on", 1}, {kClapBypass, 0, "off", 0},
                      {3, -99, "-40.0 dB", -40}};  // out of range: the clamped value's text
  for (const Row& row : rows) {
    char text[clap::kNameSize];
    ASSERT_TRUE(params.value_to_text(p->plugin(), row.id, row.value, text, sizeof text));
    EXPECT_STREQ(text, row.text);
    double back = 0;
    ASSERT_TRUE(params.text_to_value(p->plugin(), row.id, text, &back)) << text;
    EXPECT_DOUBLE_EQ(back, row.read_back) << text;
  }
  double value = 0;
  // Refused in turn: a text that is no number, a word the switch doesn't know, an unknown id, no
  // text, and nowhere to put the value.
  EXPECT_FALSE(params.text_to_value(p->plugin(), 3, "loud", &value));
  EXPECT_FALSE(params.text_to_value(p->plugin(), kClapBypass, "maybe", &value));
  EXPECT_FALSE(params.text_to_value(p->plugin(), 77, "1", &value));
  EXPECT_FALSE(params.text_to_value(p->plugin(), 3, nullptr, &value));
  EXPECT_FALSE(params.text_to_value(p->plugin(), 3, "1", nullptr));
}

// What a host shows and what it reads back agree: for every parameter, a text
// read back gives a value whose text is the same text again.
TEST(ClapParams, EveryTextReadsBackToItself) {
  auto p = make_clap_instance();
  const clap::PluginParams& params = *p->params();
  for (std::uint32_t i = 0; i < params.count(p->plugin()); ++i) {
    clap::ParamInfo info{};
    ASSERT_TRUE(params.get_info(p->plugin(), i, &info));
    // Both ends of the range and points between whose texts may be rounded. For the threshold
    // 0.013 gives -39.48, shown as "-39.5 dB" and read back as -39.5, which is why the texts are
    // compared and not the values.
    for (double t : {0.0, 0.013, 0.25, 0.5, 0.77, 1.0}) {
      const double value = info.min_value + t * (info.max_value - info.min_value);
      char text[clap::kNameSize], again[clap::kNameSize];
      ASSERT_TRUE(params.value_to_text(p->plugin(), info.id, value, text, sizeof text));
      double back = 0;
      ASSERT_TRUE(params.text_to_value(p->plugin(), info.id, text, &back)) << info.name << text;
      // Rounding in the text must not carry the value past either end of the range.
      EXPECT_GE(back, info.min_value);
      EXPECT_LE(back, info.max_value);
      ASSERT_TRUE(params.value_to_text(p->plugin(), info.id, back, again, sizeof again));
      EXPECT_STREQ(again, text) << info.name;
    }
  }
}

TEST(ClapParams, TextIsCutToTheBufferAndAlwaysTerminated) {
  auto p = make_clap_instance();
  const clap::PluginParams& params = *p->params();
  struct Row {
    std::uint32_t capacity;
    const char* text;
  };
  // The capacity includes the terminator: 4 leaves room for "-12", and 9 is exactly enough for the
  // eight characters of "-12.5 dB".
  const Row rows[] = {{1, ""}, {2, "-"}, {4, "-12"}, {9, "-12.5 dB"}, {64, "-12.5 dB"}};
  for (const Row& row : rows) {
    // One byte more than the largest capacity, so that text[64] can still be checked in the last
    // row.
    char text[65];
    // The filler shows both faults: a missing terminator makes the text too long, and a write past
    // the end replaces an 'x'.
    std::memset(text, 'x', sizeof text);
    ASSERT_TRUE(params.value_to_text(p->plugin(), kThreshold, -12.5, text, row.capacity));
    EXPECT_STREQ(text, row.text) << row.capacity;
    EXPECT_EQ(text[row.capacity], 'x') << "wrote past a capacity of " << row.capacity;
  }
  char text[8] = "keep";
  // With no room even for a terminator the call is refused and the buffer stays as it was.
  EXPECT_FALSE(params.value_to_text(p->plugin(), kThreshold, -12.5, text, 0));
  EXPECT_STREQ(text, "keep");
  EXPECT_FALSE(params.value_to_text(p->plugin(), kThreshold, -12.5, nullptr, 8));
  EXPECT_FALSE(params.value_to_text(p->plugin(), 55, 1.0, text, sizeof text));
  // NaN compares false with both limits, so it can't be relied on to clamp into the range and is
  // refused instead.
  EXPECT_FALSE(params.value_to_text(p->plugin(), kThreshold,
                                    std::numeric_limits<double>::quiet_NaN(), text, sizeof text));
}

// Names and texts go into fixed buffers: never cut inside a UTF-8 sequence.
TEST(ClapParams, CutTextsEndOnACharacterBoundary) {
  struct Row {
    const char* text;
    std::size_t capacity;
    const char* expected;
  };
  // Two three-byte characters need 7 bytes with the terminator. A capacity of 6 leaves 5 for text,
  // which would end inside the second one, so only the first is kept. A four-byte character in a
  // capacity of 4 leaves nothing.
  const Row rows[] = {{"ab", 8, "ab"},
                      {"abcdef", 4, "abc"},
                      {"a\xC3\xA9", 3, "a"},          // é would be cut after its first byte
                      {"a\xC3\xA9", 4, "a\xC3\xA9"},  // fits exactly
                      {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},
                      {"\xF0\x9F\x8E\xB5", 4, ""},
                      {"x", 1, ""}};
  for (const Row& row : rows) {
    char out[16];
    // No zero byte is left in the buffer, so the comparison can only succeed if copy_text writes
    // the terminator itself.
    std::memset(out, 'x', sizeof out);
    OvrinPlug::copy_text(row.text, out, row.capacity);
    EXPECT_STREQ(out, row.expected) << row.text << " / " << row.capacity;
  }
}

TEST(ClapParams, FlushOutsideProcessingAppliesCoreValueEventsOnly) {
  auto p = make_clap_instance();
  auto& in = p->events_in();
  // A failed assertion returns from the lambda only: the test is marked as failed but goes on to
  // the next event.
  const auto push = [&](const clap::EventParamValue& e) { ASSERT_TRUE(in.push(e.header)); };
  push(param_event(kThreshold, -10.0));
  push(param_event(kThreshold, -20.0, 5));          // the later one wins
  push(param_event(kMakeup, 6.0, 1, /*space=*/7));  // a foreign space
  push(param_event(kMakeup, 9.0, 1, clap::kCoreEventSpaceId, clap::kEventParamMod));
  push(param_event(0, std::numeric_limits<double>::quiet_NaN()));  // ignored
  push(param_event(1, 1.0e9));                                     // clamped
  push(param_event(12345, 1.0));                                   // unknown id
  push(param_event(kClapBypass, 1.0));
  ASSERT_TRUE(p->flush_raw());  // inactive: on the main thread
  EXPECT_EQ(value_of(*p, kThreshold), -20.0);
  // Makeup is still at its default, so neither the event from the foreign space nor the modulation
  // event got through.
  EXPECT_EQ(value_of(*p, kMakeup), 0.0);
  // Id 0 keeps its default of 10 after the NaN, while id 1 takes the huge value cut to its maximum
  // of 100.
  EXPECT_EQ(value_of(*p, 0), 10.0);
  EXPECT_EQ(value_of(*p, 1), 100.0);
  EXPECT_EQ(value_of(*p, kClapBypass), 1.0);
  // Changes that came from the host are not sent back to it as events.
  EXPECT_EQ(p->events_out().size(), 0u) << "nothing to tell the host";

  // Active but not processing, as a host does between blocks.
  ASSERT_TRUE(p->activate(48000, 1, 256));
  // A value other than the earlier -20, so that the check below can only pass if this second flush
  // was applied.
  push(param_event(kThreshold, -30.0));
  ASSERT_TRUE(p->flush_raw());
  EXPECT_EQ(value_of(*p, kThreshold), -30.0);

  // Null lists and a list whose functions are null.
  p->params()->flush(p->plugin(), nullptr, nullptr);
  // The lists exist but have no functions to call, so flush has to check the function pointers as
  // well as the list pointers. The threshold staying at -30 shows that neither call changed it.
  const clap::InputEvents empty{nullptr, nullptr, nullptr};
  const clap::OutputEvents nowhere{nullptr, nullptr};
  p->params()->flush(p->plugin(), &empty, &nowhere);
  EXPECT_EQ(value_of(*p, kThreshold), -30.0);
}

}  // namespace
