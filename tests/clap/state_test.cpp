// The saved record through the state extension: the same bytes the VST 3
// module stores, a byte-identical round trip, and streams that deliver little,
// fail, or carry something else.
#include "ClapFixture.h"
#include "ModuleFixture.h"

#include <cstring>
#include <random>

using namespace OvrinTest;
using Ovrin::hosting::ClapMemoryStream;

namespace {

// A fatal assertion needs a void function, so this one is an EXPECT: when the save fails, the
// caller still gets whatever bytes the stream holds. `chunk` caps the bytes taken per call, and 0
// sets no cap.
std::vector<std::uint8_t> save(const Ovrin::hosting::ClapInstance& p, std::uint64_t chunk = 0) {
  ClapMemoryStream stream({}, chunk);
  EXPECT_TRUE(p.state()->save(p.plugin(), stream.output()));
  return stream.data();
}

// Queues the change and delivers it at once by a flush, so no activation or audio block is needed
// before the value is read or saved. A failed assertion leaves only this helper; the calling test
// goes on.
void set(Ovrin::hosting::ClapInstance& p, clap::Id id, double value) {
  ASSERT_TRUE(p.events_in().push(param_event(id, value).header));
  ASSERT_TRUE(p.flush_raw());
}

std::vector<std::uint8_t> record_with(double threshold, bool bypass) {
  auto p = make_clap_instance();
  set(*p, kThreshold, threshold);
  set(*p, kClapBypass, bypass ? 1.0 : 0.0);
  return save(*p);
}

TEST(ClapState, RoundTripIsByteIdenticalAndTheHostHearsOfTheValues) {
  auto a = make_clap_instance();
  set(*a, kThreshold, -17.25);
  set(*a, kMakeup, 3.5);
  set(*a, kClapBypass, 1.0);
  const auto saved = save(*a);
  ASSERT_EQ(saved.size(), 84u);
  // Each write accepts one of the 84 bytes, so the save has to go on after short writes until the
  // record is out.
  EXPECT_EQ(save(*a, 1), saved) << "a stream that takes one byte per call";

  auto b = make_clap_instance();
  ClapMemoryStream stream(saved, 7);  // a few bytes per read
  ASSERT_TRUE(b->state()->load(b->plugin(), stream.input()));
  EXPECT_EQ(value_of(*b, kThreshold), -17.25);
  EXPECT_EQ(value_of(*b, kMakeup), 3.5);
  EXPECT_EQ(value_of(*b, kClapBypass), 1.0);
  EXPECT_EQ(save(*b), saved);
  const std::lock_guard lock(b->record().mutex);
  ASSERT_FALSE(b->record().params_rescans.empty());
  EXPECT_NE(b->record().params_rescans.back() & clap::kParamRescanValues, 0u);
}

TEST(ClapState, TheRecordIsTheVst3Modules) {
  auto vst3 = make_instance();
  const vst3::ParamID threshold = 3;
  vst3->set_normalized(threshold, 0.25);
  vst3->start({48000, 64});
  vst3->input_changes().add(threshold, 0, 0.25);
  vst3->input_changes().add(kBypassId, 0, 1.0);
  ASSERT_EQ(vst3->flush_parameters(), vst3::kResultOk);
  const Ovrin::hosting::PluginState vst3_state = vst3->save_state();
  // Binds to whichever half of the state is filled, so `vst3_state` has to outlive this reference.
  const auto& vst3_record =
      vst3_state.component.empty() ? vst3_state.controller : vst3_state.component;
  ASSERT_EQ(vst3_record.size(), 84u);

  auto clap_instance = make_clap_instance();
  ClapMemoryStream stream(vst3_record);
  ASSERT_TRUE(clap_instance->state()->load(clap_instance->plugin(), stream.input()));
  EXPECT_EQ(value_of(*clap_instance, kThreshold), vst3->to_plain(threshold, 0.25));
  EXPECT_EQ(value_of(*clap_instance, kClapBypass), 1.0);
  EXPECT_EQ(save(*clap_instance), vst3_record);
}

TEST(ClapState, StreamsThatAreNotARecordChangeNothing) {
  const auto record = record_with(-30.0, true);
  std::vector<std::uint8_t> random(3 << 20);
  std::mt19937 gen(5);
  for (auto& byte : random) byte = static_cast<std::uint8_t>(gen());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // Bytes that pass before the stream fails, such as 40 of the 84; with -1 it does not fail.
    std::int64_t fail_after;
    bool loads;
    double threshold;
    double bypass;
  };
  // The boundary: 80 bytes hold the values and the last 4 the bypass flag, so 80 bytes load and 79
  // are refused whole.
  const std::vector<std::uint8_t> values_only(record.begin(), record.begin() + 80);
  const std::vector<std::uint8_t> short_record(record.begin(), record.begin() + 79);
  std::vector<std::uint8_t> longer = record;
  longer.insert(longer.end(), 100, 0xAB);
  const Case cases[] = {
      {"empty", {}, -1, false, -10.0, 0.0},
      {"one value short", short_record, -1, false, -10.0, 0.0},
      {"values without the flag: bypass off", values_only, -1, true, -30.0, 0.0},
      {"the whole record", record, -1, true, -30.0, 1.0},
      {"more than a record", longer, -1, true, -30.0, 1.0},
      {"a stream failing midway", record, 40, false, -10.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance per case, set to -10 with bypass off, shows which way the load went: the
    // record holds -30 with bypass on, so a refused load must leave both as they were, even after
    // part of the record was read.
    auto p = make_clap_instance();
    set(*p, kThreshold, -10.0);
    ClapMemoryStream stream(c.bytes, 0, c.fail_after);
    EXPECT_EQ(p->state()->load(p->plugin(), stream.input()), c.loads);
    EXPECT_EQ(value_of(*p, kThreshold), c.threshold);
    EXPECT_EQ(value_of(*p, kClapBypass), c.bypass);
  }
  // Megabytes of noise: every value stays inside its range.
  auto p = make_clap_instance();
  ClapMemoryStream noise(random);
  // Noise may load or be refused, so the result is not checked, only the range. Both comparisons
  // below are false for NaN, so a NaN threshold fails too.
  p->state()->load(p->plugin(), noise.input());
  const double threshold = value_of(*p, kThreshold);
  EXPECT_TRUE(threshold >= -40.0 && threshold <= 0.0) << threshold;
  EXPECT_FALSE(p->state()->load(p->plugin(), nullptr));
  EXPECT_FALSE(p->state()->save(p->plugin(), nullptr));
}

TEST(ClapState, SavingIntoAFailingStreamReportsFailure) {
  auto p = make_clap_instance();
  ClapMemoryStream refusing({}, 0, 0);
  EXPECT_FALSE(p->state()->save(p->plugin(), refusing.output()));
  // Two writes of 16 bytes go through, then the stream refuses at 32 of 84: a partly written
  // record has to count as a failure.
  ClapMemoryStream midway({}, 16, 32);
  EXPECT_FALSE(p->state()->save(p->plugin(), midway.output()));
}

}  // namespace
