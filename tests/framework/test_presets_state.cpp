// Preset slots and the saved record, through the base and through IBStream.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FakePlugin.h"
#include "HostFakes.h"

namespace {

using fake::Instance;
using fake::kGain;
using fake::kMix;
using fake::kTime;
using fake::make_instance;
using fake::MemoryStream;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Three doubles of 8 bytes and a 32-bit bypass flag: 3 * 8 + 4 = 28 bytes.
constexpr std::size_t kRecordSize = fake::kParamCount * 8 + 4;

const std::vector<int> kAllInOrder{0, 1, 2};

// Builds the expected record without the code under test. Shifting puts the lowest byte first on
// any machine, so a flag of 2 becomes 02 00 00 00 after the values.
std::vector<std::uint8_t> record(std::vector<double> values, std::int32_t flag) {
  std::vector<std::uint8_t> bytes;
  for (const double v : values) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  const auto bits = std::bit_cast<std::uint32_t>(flag);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return bytes;
}

// Stores values without running apply_parameter, so tests can set a starting point and still
// compare `applied` with exactly what the call under test did.
void set_values(fake::FakePlugin& plugin, double gain, double time, double mix) {
  plugin.parameter(kGain).set_value(gain);
  plugin.parameter(kTime).set_value(time);
  plugin.parameter(kMix).set_value(mix);
}

// The configuration has three slots and the fake fills two of them, which leaves slot 2 as the
// only one a further preset can take.
TEST(FactoryPresets, FillSlotsInOrderAndRefuseWhatDoesNotFit) {
  Instance plugin = make_instance(fake::make_config(3));
  EXPECT_EQ(plugin->preset_slot(0).name, "Preset A");
  EXPECT_EQ(plugin->preset_slot(1).name, "Preset B");
  EXPECT_FALSE(plugin->preset_slot(2).made);
  EXPECT_EQ(plugin->preset_slot(2).name, "empty");

  // Two values for three parameters are refused without using up the slot, so the next call can
  // still fill it.
  EXPECT_FALSE(plugin->add_factory_preset("Too few", 1.0, 2.0));
  EXPECT_FALSE(plugin->preset_slot(2).made);
  // Values of mixed number types are accepted, and the 300-character name is cut to 255.
  EXPECT_TRUE(plugin->add_factory_preset(std::string(300, 'n'), 1, 2.0f, 0.5));
  EXPECT_EQ(plugin->preset_slot(2).name.size(), 255u);
  EXPECT_FALSE(plugin->add_factory_preset("No slot left", 1.0, 2.0, 0.5));
}

TEST(FactoryPresets, RecallClampsStoresAllThenAppliesInOrder) {
  Instance plugin = make_instance();
  plugin->attach_editor();
  plugin->shown.clear();
  // All three values differ from what the preset restores, so a parameter left out by the recall
  // would show in the snapshots.
  set_values(*plugin, 0.1, 99.0, 0.2);

  ASSERT_TRUE(plugin->recall_preset(0));
  EXPECT_EQ(plugin->applied, kAllInOrder);
  // Every apply_parameter already sees all restored values, Mix clamped to 1.
  for (const auto& seen : plugin->snapshots) {
    EXPECT_EQ(seen.gain, 1.0);
    EXPECT_EQ(seen.time, 10.0);
    EXPECT_EQ(seen.mix, 1.0);
  }
  EXPECT_EQ(plugin->current_preset(), 0);
  ASSERT_EQ(plugin->shown.size(), 3u);  // the editor follows
  // The editor is sent normalised values. Time at 10 in its range of 1 to 100 with shape 2 gives
  // sqrt(9 / 99), about 0.30.
  EXPECT_DOUBLE_EQ(plugin->shown[1].normalized, plugin->parameter(kTime).normalized());

  plugin->applied.clear();
  // The default configuration has slots 0 and 1, so these are the nearest indices outside. A
  // refused recall applies nothing and keeps the current preset.
  for (const int outside : {-1, 2}) EXPECT_FALSE(plugin->recall_preset(outside));
  EXPECT_TRUE(plugin->applied.empty());
  EXPECT_EQ(plugin->current_preset(), 0);
}

// The first recall of an empty slot works in the other direction: it stores the current values in
// the slot and names it. Only the second recall, after the values were changed, reads them back.
TEST(FactoryPresets, SlotNeverMadeCapturesTheCurrentValues) {
  Instance plugin = make_instance(fake::make_config(3));
  set_values(*plugin, 0.25, 50.0, 0.75);
  ASSERT_TRUE(plugin->recall_preset(2));
  EXPECT_TRUE(plugin->preset_slot(2).made);
  EXPECT_EQ(plugin->preset_slot(2).name, "user preset 1");
  set_values(*plugin, 1.0, 1.0, 1.0);
  ASSERT_TRUE(plugin->recall_preset(2));
  EXPECT_EQ(plugin->parameter_value(kGain), 0.25);
  EXPECT_EQ(plugin->parameter_value(kTime), 50.0);
  EXPECT_EQ(plugin->parameter_value(kMix), 0.75);
}

// UnserializeParams returns the position after the last field, or -1 when a field is missing.
// Unlike setState, which refuses a short record whole, it keeps the fields it could read.
TEST(SavedValues, UnserializeKeepsParametersWhoseFieldIsMissingOrNaN) {
  Instance plugin = make_instance();
  set_values(*plugin, 0.5, 20.0, 0.5);

  OvrinPlug::StateChunk nan_middle;
  // The NaN still takes up its 8 bytes, so the position reaches 24 and 300 lands in Mix, where it
  // clamps to 1. Time keeps its 20.
  for (const double v : {1.5, kNaN, 300.0}) nan_middle.put_double(v);
  EXPECT_EQ(plugin->UnserializeParams(nan_middle, 0), 24);
  EXPECT_EQ(plugin->parameter_value(kGain), 1.5);
  EXPECT_EQ(plugin->parameter_value(kTime), 20.0);
  EXPECT_EQ(plugin->parameter_value(kMix), 1.0);

  plugin->applied.clear();
  OvrinPlug::StateChunk short_chunk;
  short_chunk.put_double(0.75);
  // Gain is stored before the read of Time runs out of bytes, so a result of -1 does not mean that
  // nothing changed.
  EXPECT_EQ(plugin->UnserializeParams(short_chunk, 0), -1);
  EXPECT_EQ(plugin->parameter_value(kGain), 0.75);
  EXPECT_EQ(plugin->parameter_value(kTime), 20.0);
  EXPECT_EQ(plugin->applied, kAllInOrder);  // applied also where nothing was read
}

TEST(StateRecord, SaveLoadRoundTripIsBitExact) {
  Instance plugin = make_instance();
  ASSERT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  // Numbers such as 33.3 and 0.1 have no exact binary form, so a detour through float or text
  // would break the exact comparisons below.
  set_values(*plugin, 0.123456789, 33.3, 0.1);
  plugin->set_bypassed(true);

  MemoryStream saved;
  // The cast calls through the controller interface, as a host that holds only that pointer would.
  ASSERT_EQ(static_cast<vst3::IEditController*>(plugin.get())->getState(&saved), vst3::kResultOk);
  EXPECT_EQ(saved.bytes, record({0.123456789, 33.3, 0.1}, 1));

  // Every value and the flag are moved away first, so that the load has to restore each of them.
  set_values(*plugin, 2.0, 1.0, 0.0);
  plugin->set_bypassed(false);
  plugin->applied.clear();
  MemoryStream load(saved.bytes);
  ASSERT_EQ(static_cast<vst3::IEditController*>(plugin.get())->setState(&load), vst3::kResultOk);
  EXPECT_EQ(plugin->parameter_value(kGain), 0.123456789);
  EXPECT_EQ(plugin->parameter_value(kTime), 33.3);
  EXPECT_EQ(plugin->parameter_value(kMix), 0.1);
  EXPECT_TRUE(plugin->bypassed());
  EXPECT_EQ(plugin->applied, kAllInOrder);
}

TEST(StateRecord, ComponentAndControllerCarryTheSameRecord) {
  Instance plugin = make_instance();
  ASSERT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  auto* component = static_cast<vst3::IComponent*>(plugin.get());
  auto* controller = static_cast<vst3::IEditController*>(plugin.get());
  set_values(*plugin, 0.3, 40.0, 0.6);

  MemoryStream from_component, from_controller;
  ASSERT_EQ(component->getState(&from_component), vst3::kResultOk);
  ASSERT_EQ(controller->getState(&from_controller), vst3::kResultOk);
  EXPECT_EQ(from_component.bytes, from_controller.bytes);

  // A host restoring a preset file loads both sides from the same bytes.
  const auto bytes = record({1.75, 2.5, 0.25}, 0);
  // Each side reads from a stream of its own, because the first load would leave a shared one at
  // its end.
  MemoryStream first(bytes), second(bytes);
  ASSERT_EQ(component->setState(&first), vst3::kResultOk);
  ASSERT_EQ(controller->setState(&second), vst3::kResultOk);
  EXPECT_EQ(plugin->parameter_value(kGain), 1.75);
  EXPECT_EQ(plugin->parameter_value(kTime), 2.5);
  EXPECT_EQ(plugin->parameter_value(kMix), 0.25);
}

// Each case starts from gain 0.5, time 20, mix 0.5 and bypass on. A row that ends with these
// values shows what the load left alone, and the remaining values come from the record.
TEST(StateRecord, LoadingOddRecords) {
  const auto full = record({1.5, 50.0, 0.5}, 0);
  // Takes the first `size` bytes of the full record: 12 end in the middle of Time, 16 end after
  // Time with Mix missing.
  const auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(size));
  };
  auto flag_cut_to_one_byte = record({1.5, 50.0, 0.5}, 1);
  // 24 bytes of values and the lowest byte of the flag. That byte holds the 1, so the flag still
  // reads as on.
  flag_cut_to_one_byte.resize(25);
  auto longer = record({1.5, 50.0, 0.5}, 1);
  longer.resize(longer.size() + 16, 0xAB);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Stream position from which reads report failure; SIZE_MAX means that none does. It separates
    // a read that succeeds with no bytes from one that fails.
    std::size_t fail_reads_from;
    vst3::tresult result;
    double gain, time, mix;
    bool bypassed;
  };
  // A result of kResultFalse does not always mean an untouched instance: with all 24 value bytes
  // present and a failing flag read, the values are restored and only bypass keeps its state. A
  // record with fewer value bytes changes nothing.
  const Case cases[] = {
      {"full record", full, SIZE_MAX, vst3::kResultOk, 1.5, 50.0, 0.5, false},
      {"flag 2 switches bypass on", record({1.5, 50.0, 0.5}, 2), SIZE_MAX, vst3::kResultOk, 1.5,
       50.0, 0.5, true},
      {"longer record: extra bytes unread", longer, SIZE_MAX, vst3::kResultOk, 1.5, 50.0, 0.5,
       true},
      {"out of range values clamp", record({-3.0, 1e6, 0.5}, 0), SIZE_MAX, vst3::kResultOk, 0.0,
       100.0, 0.5, false},
      {"NaN field keeps its value", record({kNaN, 50.0, 0.5}, 0), SIZE_MAX, vst3::kResultOk, 0.5,
       50.0, 0.5, false},
      {"values only, flag read succeeds empty: bypass off",
       std::vector<std::uint8_t>(full.begin(), full.begin() + 24), SIZE_MAX, vst3::kResultOk, 1.5,
       50.0, 0.5, false},
      {"values only, flag read fails: bypass kept",
       std::vector<std::uint8_t>(full.begin(), full.begin() + 24), 24, vst3::kResultFalse, 1.5,
       50.0, 0.5, true},
      {"a flag cut to its first byte reads that byte", flag_cut_to_one_byte, SIZE_MAX,
       vst3::kResultOk, 1.5, 50.0, 0.5, true},
      // Refused with nothing changed: a value would be spliced from two.
      {"cut inside a value", cut(12), SIZE_MAX, vst3::kResultFalse, 0.5, 20.0, 0.5, true},
      {"whole values but not all of them", cut(16), SIZE_MAX, vst3::kResultFalse, 0.5, 20.0, 0.5,
       true},
      {"empty", {}, SIZE_MAX, vst3::kResultFalse, 0.5, 20.0, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new instance for each case keeps the values of one record from hiding a field that the
    // next one fails to load.
    Instance plugin = make_instance();
    set_values(*plugin, 0.5, 20.0, 0.5);
    plugin->set_bypassed(true);
    MemoryStream stream(c.bytes);
    stream.fail_reads_from = c.fail_reads_from;
    EXPECT_EQ(plugin->setState(&stream), c.result);
    EXPECT_EQ(plugin->parameter_value(kGain), c.gain);
    EXPECT_EQ(plugin->parameter_value(kTime), c.time);
    EXPECT_EQ(plugin->parameter_value(kMix), c.mix);
    EXPECT_EQ(plugin->bypassed(), c.bypassed);
  }
}

// The flag is held as a bool, so another nonzero number turns bypass on but is saved again as 1.
// The record is therefore not always returned byte for byte.
TEST(StateRecord, SavingAfterBypassFlagTwoWritesOne) {
  Instance plugin = make_instance();
  MemoryStream in(record({1.0, 10.0, 1.0}, 2));
  ASSERT_EQ(plugin->setState(&in), vst3::kResultOk);
  MemoryStream out;
  ASSERT_EQ(plugin->getState(&out), vst3::kResultOk);
  ASSERT_EQ(out.bytes.size(), kRecordSize);
  EXPECT_EQ(out.bytes, record({1.0, 10.0, 1.0}, 1));
}

// A stream that refuses to write gives kResultFalse, while a null stream is the caller's mistake
// and gives kInvalidArgument.
TEST(StateRecord, RefusedWriteAndNullStreamAreReported) {
  Instance plugin = make_instance();
  MemoryStream refusing;
  refusing.refuse_writes = true;
  EXPECT_EQ(plugin->getState(&refusing), vst3::kResultFalse);
  EXPECT_EQ(plugin->getState(nullptr), vst3::kInvalidArgument);
  EXPECT_EQ(plugin->setState(nullptr), vst3::kInvalidArgument);
}

}  // namespace
