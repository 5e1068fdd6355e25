// Saved state through both sides and hostile streams and records.
#include "Conformance.h"

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::PluginState;

namespace {
// Checks that saved state survives a round trip, a difficult stream, a damaged record and a
// restore during processing. The tests share two helpers: randomise gives an instance settings
// worth saving, and expect_sane judges an instance after it was offered a bad record. Both use
// ASSERT macros, which on failure leave only the helper, so the calling test carries on.
class ConformanceState : public ModuleConformance {
 protected:
  // Random settings of every plug-in parameter and of bypass, delivered the
  // way automation arrives.
  void randomise(HostedPlugin& p, std::mt19937& random) const;
  // Every parameter inside its range, bypass on or off, and finite audio.
  void expect_sane(HostedPlugin& p) const;
};

void ConformanceState::randomise(HostedPlugin& p, std::mt19937& random) const {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (vst3::ParamID id = 0; id < variant().own_parameters; ++id)
    p.input_changes().add(id, 0, unit(random));
  // Bypass gets exactly 0 or 1, each about half the time, because it is a switch and expect_sane
  // accepts nothing in between.
  p.input_changes().add(kBypassId, 0, unit(random) < 0.5 ? 0.0 : 1.0);
  // The changes are only queued until a process call takes them. The flush delivers them without
  // audio, so a save straight afterwards holds the new values.
  ASSERT_EQ(p.flush_parameters(), vst3::kResultOk);
}

void ConformanceState::expect_sane(HostedPlugin& p) const {
  for (vst3::ParamID id = 0; id < variant().own_parameters; ++id) {
    const double v = p.normalized(id);
    // A NaN fails both comparisons, so this catches it as well as values out of range.
    EXPECT_TRUE(v >= 0.0 && v <= 1.0) << id << ": " << v;
    // The plain value may fall as the normalised one rises, so the two ends are sorted before the
    // comparison.
    const double low = p.to_plain(id, 0.0), high = p.to_plain(id, 1.0), now = plain(p, id);
    EXPECT_TRUE(now >= std::min(low, high) && now <= std::max(low, high)) << id << ": " << now;
  }
  const double bypass = p.normalized(kBypassId);
  EXPECT_TRUE(bypass == 0.0 || bypass == 1.0) << bypass;
  if (!p.started()) return;
  const auto in = test_planes<double>(variant(), 128, 21);
  auto out = silent_planes<double>(variant(), 128);
  ASSERT_EQ(process_planes(p, in, out, 0, 128), vst3::kResultOk);
  EXPECT_EQ(abnormal_samples(out), 0u);
}
}  // namespace

OVRIN_CONFORMANCE_SUITE(ConformanceState);

TEST_P(ConformanceState, RoundTripsAreByteIdenticalThroughBothSidesInHostOrder) {
  std::mt19937 random(22);
  auto a = instance();
  a->start({48000, 128, vst3::kSample64});
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    randomise(*a, random);
    const PluginState saved = a->save_state();
    ASSERT_EQ(saved.component.size(), variant().record_size);
    // A new instance each round, so that matching values can only come from the load and not from
    // an earlier round.
    auto b = instance();
    b->load_state(saved);  // component, controller's component state, controller
    const PluginState again = b->save_state();
    EXPECT_EQ(again.component, saved.component);
    EXPECT_EQ(again.controller, saved.controller);
    EXPECT_EQ(b->normalized(kBypassId), a->normalized(kBypassId));
    for (vst3::ParamID id = 0; id < variant().own_parameters; ++id)
      EXPECT_EQ(b->normalized(id), a->normalized(id)) << id;
    // Bypass survives a restore into a running instance as well.
    b->start({48000, 128, vst3::kSample64});
    b->load_state(saved);
    EXPECT_EQ(b->save_state().component, saved.component);
  }
}

TEST_P(ConformanceState, StreamsThatFailOrTrickle) {
  auto p = instance();
  std::mt19937 random(23);
  p->start({48000, 128, vst3::kSample64});
  randomise(*p, random);
  std::vector<std::uint8_t> saved;
  ASSERT_EQ(p->get_component_state(saved), vst3::kResultOk);
  struct Case {
    const char* what;
    Ovrin::hosting::StreamOptions options;
  };
  // An eight-byte value never fits in one of these short reads, so the reader has to go on reading
  // until it has the whole value.
  const Case trickles[] = {{"one byte per read", {.max_read = 1}},
                           {"three bytes per read", {.max_read = 3}},
                           {"seven bytes per read", {.max_read = 7}},
                           {"no size interface", {.sizeable = false}}};
  for (const Case& c : trickles) {
    SCOPED_TRACE(c.what);
    auto q = instance();
    EXPECT_EQ(q->set_component_state(saved, c.options), vst3::kResultOk);
    std::vector<std::uint8_t> again;
    ASSERT_EQ(q->get_component_state(again), vst3::kResultOk);
    EXPECT_EQ(again, saved);
  }
  // A stream that fails: reported, and nothing changes.
  auto q = instance();
  // This instance still has its initial settings while the saved record holds random ones, so a
  // partly applied record would show up in the comparison.
  const PluginState before = q->save_state();
  EXPECT_NE(q->set_component_state(saved, {.fail_reads = true}), vst3::kResultOk);
  EXPECT_NE(q->set_controller_state(saved, {.fail_reads = true}), vst3::kResultOk);
  EXPECT_EQ(q->save_state().component, before.component);
  // A stream that refuses writes must not be reported as saved.
  auto stream = Ovrin::hosting::make_host_object<Ovrin::hosting::MemoryStream>(
      Ovrin::hosting::StreamOptions{.fail_writes = true});
  EXPECT_NE(q->component()->getState(stream.get()), vst3::kResultOk);
  EXPECT_NE(q->controller()->getState(stream.get()), vst3::kResultOk);
}

TEST_P(ConformanceState, RandomAndTruncatedRecordsLeaveEveryParameterInRange) {
  // One instance takes all 400 rounds, so a bad value that lodged in its parameters or its audio
  // processing would also upset later rounds.
  auto p = instance();
  p->start({48000, 128, vst3::kSample64});
  std::vector<std::uint8_t> saved;
  ASSERT_EQ(p->get_component_state(saved), vst3::kResultOk);
  std::mt19937 random(24);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 200);
  // Doubles that a damaged record may hold.
  const double specials[] = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300,
                             -1e300,       5e-324,        -0.0,     2.0,       -1.0};
  // What a record holds before its values (a tag and a version, or nothing):
  // every other random record starts with the saved one's, so that damaged
  // values reach the reader behind a header it takes.
  ASSERT_EQ(saved.size(), variant().record_size);
  // Eight bytes per parameter and four more are taken off the size. With 12 parameters, a 108-byte
  // record would leave 108 - 96 - 4 = 8 bytes of header.
  const std::size_t header = saved.size() - 8 * variant().own_parameters - 4;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::uint8_t> record;
    // Round n keeps the first n bytes, starting with an empty record. The complete record is not
    // among them, and later rounds use random bytes.
    if (round < static_cast<int>(saved.size())) {
      record.assign(saved.begin(), saved.begin() + round);  // every truncation
    } else {
      record.resize(static_cast<std::size_t>(length(random)));
      for (auto& b : record) b = static_cast<std::uint8_t>(byte(random));
      // The size check keeps the copy inside records shorter than the header.
      if (header > 0 && round % 2 == 0 && record.size() >= header)
        std::copy(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(header),
                  record.begin());
      // About a quarter of the value slots (64 of 256 byte values) get a special double, chosen by
      // position: slot 0 a NaN, slot 3 minus infinity, slot 12 plus infinity again (12 % 10 = 2).
      // The bound keeps the eight-byte copy inside the record.
      for (std::size_t at = header; at + 8 <= record.size(); at += 8)
        if (byte(random) < 64)
          std::memcpy(record.data() + at, &specials[(at - header) / 8 % 10], 8);
    }
    (void)p->set_component_state(record, {.max_read = round % 3 == 0 ? 5 : 0});
    // Whether the record was accepted does not matter, only the condition it leaves the instance
    // in.
    expect_sane(*p);
    (void)p->set_controller_state(record);
    expect_sane(*p);
  }
}

TEST_P(ConformanceState, RestoreWhileTheAudioThreadProcesses) {
  std::mt19937 random(25);
  auto source = instance();
  source->start({48000, 64, vst3::kSample64});
  // The states are prepared on a separate instance beforehand, so the main thread does nothing but
  // restore while audio runs.
  std::vector<PluginState> states;
  for (int i = 0; i < 8; ++i) {
    randomise(*source, random);
    states.push_back(source->save_state());
  }
  auto p = instance();
  p->start({48000, 256, vst3::kSample32});
  const auto in = test_planes<float>(variant(), 256, 26);
  std::atomic<bool> running{true};
  std::atomic<std::size_t> abnormal{0};
  std::thread audio([&] {
    auto out = silent_planes<float>(variant(), 256);
    // At least 100 blocks run, even if the restores finish before the thread gets going.
    for (int block = 0; running.load() || block < 100; ++block) {
      // A failed call adds a million, which sets it apart from a count of bad samples in the
      // failure message.
      if (process_planes(*p, in, out, 0, 256) != vst3::kResultOk) abnormal += 1000000;
      abnormal += abnormal_samples(out);
    }
  });
  for (int i = 0; i < 300; ++i) p->load_state(states[static_cast<std::size_t>(i) % states.size()]);
  // The flag must be cleared before the join, or the audio loop would never end. The join in turn
  // comes before the final count and state are read.
  running = false;
  audio.join();
  EXPECT_EQ(abnormal.load(), 0u);
  // The audio thread sends no parameter changes, so the last restore decides the result: i = 299
  // with 8 states is index 3.
  EXPECT_EQ(p->save_state().component, states[299 % states.size()].component);
}
