// An instance as the host sees it: buses, parameters, presets, bypass, state.
#include "ModuleFixture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
// One expected parameter, in plain units. The default and the value a new instance holds are
// separate fields because an instance starts with a preset applied.
struct Declared {
  vst3::ParamID id;
  const char* title;
  const char* units;
  double min, max, default_value, serial_value;
};
// The ten parameters and the values of "Serial Compression" as applied.
const Declared kDeclared[] = {
    {0, "Power", "ms", 0, 100, 10, 10},    {1, "Attack", "ms", 1, 100, 10, 10},
    {2, "Release", "ms", 1, 100, 10, 10},  {3, "Threshold", "dB", -40, 0, 0, 0},
    {4, "Slope", "-", 1.5, 100, 2, 2},     {5, "Softness", "-", -4, 0, -2, 0},
    {6, "Color", "-", -0.5, 0.5, 0, 0},    {7, "Quality", "-", 0.01, 0.2, 0.1, 0.01},
    {8, "Makeup Gain", "dB", 0, 40, 0, 0}, {9, "Dry/Wet", "-", 0, 1, 1, 1},
};

// Goes through the plug-in's own mapping, so that tests compare in ms or dB and not in 0..1.
double plain(const HostedPlugin& p, vst3::ParamID id) { return p.to_plain(id, p.normalized(id)); }

// Queued parameter changes take effect in a process call, so tests run a short silent block to
// apply them. The instance must have been started with 64-bit samples and a block size of at least
// this many frames. A failed ASSERT here ends the helper, not the test that called it.
void process_silence(HostedPlugin& p, vst3::int32 frames) {
  std::vector<double> in(static_cast<std::size_t>(frames)), out(in.size());
  const double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  ASSERT_EQ(p.process(ins, outs, frames), vst3::kResultOk);
}
}  // namespace

TEST(Instance, DeclaresMonoBusesAndTwelveParameters) {
  auto p = make_instance();
  const auto inputs = p->buses(vst3::kAudio, vst3::kInput),
             outputs = p->buses(vst3::kAudio, vst3::kOutput);
  ASSERT_EQ(inputs.size(), 1u);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(Ovrin::hosting::to_utf8(inputs[0].name), "Main Input");
  EXPECT_EQ(Ovrin::hosting::to_utf8(outputs[0].name), "Output");
  EXPECT_EQ(inputs[0].channelCount, 1);
  EXPECT_TRUE(p->buses(vst3::kEvent, vst3::kInput).empty());
  EXPECT_EQ(p->latency_samples(), 0u);
  EXPECT_EQ(p->tail_samples(), 0u);
  EXPECT_TRUE(p->can_process(vst3::kSample32));
  EXPECT_TRUE(p->can_process(vst3::kSample64));

  const auto params = p->parameters();
  ASSERT_EQ(params.size(), 12u);
  EXPECT_EQ(params[0].id, kPresetId);
  EXPECT_EQ(params[0].title, "Preset");
  EXPECT_EQ(params[0].flags, 0x8008);  // program change, offered as a list of names
  // One step means two positions, one for each factory preset.
  EXPECT_EQ(params[0].step_count, 1);
  EXPECT_EQ(params[1].id, kBypassId);
  EXPECT_EQ(params[1].title, "Bypass");
  EXPECT_EQ(params[1].flags, 0x10009);
  for (std::size_t i = 0; i < 10; ++i) {
    const Declared& d = kDeclared[i];
    // The preset and bypass parameters take the first two places, so row 0, Power, is found at
    // index 2.
    const auto& info = params[i + 2];
    EXPECT_EQ(info.id, d.id);
    EXPECT_EQ(info.title, d.title);
    EXPECT_EQ(info.units, d.units);
    EXPECT_EQ(info.flags, 1);
    EXPECT_EQ(info.step_count, 0);
    // The default travels normalised through the parameter's own shaped mapping.
    EXPECT_NEAR(p->to_plain(d.id, info.default_normalized), d.default_value, 1e-9) << d.title;
    // The ends of the range are compared exactly; values in between pass through a curve and get a
    // tolerance.
    EXPECT_EQ(p->to_plain(d.id, 0.0), d.min) << d.title;
    EXPECT_EQ(p->to_plain(d.id, 1.0), d.max) << d.title;
    // A fresh instance holds the first preset, not the defaults: Softness reads 0 although its
    // default is -2, and Quality 0.01 although its default is 0.1.
    EXPECT_NEAR(plain(*p, d.id), d.serial_value, 1e-12) << d.title;
  }
}

TEST(Instance, MappingsTextsAndTheProgramList) {
  auto p = make_instance();
  // Shape 2 squares the normalised value before scaling: 0.5 becomes 0.25, which gives 0 + 100 *
  // 0.25 = 25 for Power and -4 + 4 * 0.25 = -3 for Softness.
  EXPECT_NEAR(p->to_plain(0, 0.5), 25.0, 1e-12);  // Power, shape 2
  EXPECT_NEAR(p->to_plain(5, 0.5), -3.0, 1e-12);  // Softness, shape 2
  EXPECT_NEAR(p->to_plain(6, 0.5), 0.0, 1e-12);   // Color, linear
  // Plain values outside 0..1 are clamped to the nearer end, not extrapolated.
  EXPECT_EQ(p->to_normalized(9, 2.0), 1.0);
  EXPECT_EQ(p->to_normalized(9, -1.0), 0.0);
  // The number of decimals depends on the parameter: two for Dry/Wet, one for Threshold and Power,
  // so -12.34 shows as -12.3.
  EXPECT_EQ(p->value_text(9, 0.5), "0.50");
  EXPECT_EQ(p->value_text(3, p->to_normalized(3, -12.34)), "-12.3");
  EXPECT_EQ(p->value_text(0, p->to_normalized(0, 10.0)), "10.0");
  EXPECT_EQ(p->value_text(kPresetId, 0.0), "Serial Compression");
  EXPECT_EQ(p->value_text(kPresetId, 1.0), "Parallel Compression");

  // A successful queryInterface hands over a reference, which the release at the end of the test
  // gives back.
  vst3::IUnitInfo* units = nullptr;
  ASSERT_EQ(
      p->controller()->queryInterface(vst3::IUnitInfo::kIid, reinterpret_cast<void**>(&units)),
      vst3::kResultOk);
  EXPECT_EQ(units->getProgramListCount(), 1);
  vst3::UnitInfo unit{};
  ASSERT_EQ(units->getUnitInfo(0, unit), vst3::kResultOk);
  EXPECT_EQ(Ovrin::hosting::to_utf8(unit.name), "Root Unit");
  // The program list carries the id of the preset parameter, which ties the names in the list to
  // that parameter's steps.
  EXPECT_EQ(unit.programListId, static_cast<vst3::ProgramListID>(kPresetId));
  vst3::ProgramListInfo list{};
  ASSERT_EQ(units->getProgramListInfo(0, list), vst3::kResultOk);
  EXPECT_EQ(Ovrin::hosting::to_utf8(list.name), "Factory Presets");
  EXPECT_EQ(list.programCount, 2);
  vst3::String128 name{};
  ASSERT_EQ(units->getProgramName(static_cast<vst3::ProgramListID>(kPresetId), 1, name),
            vst3::kResultOk);
  EXPECT_EQ(Ovrin::hosting::to_utf8(name), "Parallel Compression");
  // There is one list, so index 1 is the first one out of range.
  EXPECT_EQ(units->getProgramListInfo(1, list), vst3::kResultFalse);
  units->release();
}

TEST(Instance, OnlyMonoInAndOutIsAccepted) {
  auto p = make_instance();
  using namespace vst3::arrangement;
  struct Case {
    vst3::SpeakerArrangement in, out;
    vst3::tresult expected;
  };
  const Case cases[] = {
      {kStereo, kStereo, vst3::kResultFalse},
      {kMono, kStereo, vst3::kResultFalse},
      {0, 0, vst3::kResultFalse},
      {kMono, kMono, vst3::kResultTrue},
      {vst3::speaker::kSpeakerL, vst3::speaker::kSpeakerL,
       vst3::kResultTrue},  // mono as a single left speaker
  };
  for (const Case& c : cases) {
    // The call takes pointers to non-const values, so the row is copied first.
    vst3::SpeakerArrangement in = c.in, out = c.out;
    EXPECT_EQ(p->processor()->setBusArrangements(&in, 1, &out, 1), c.expected)
        << c.in << "/" << c.out;
    // Whatever the answer was, the input bus must still have one channel afterwards; a refused
    // stereo request must not stick.
    vst3::SpeakerArrangement now = 0;
    ASSERT_EQ(p->processor()->getBusArrangement(vst3::kInput, 0, now), vst3::kResultOk);
    EXPECT_EQ(vst3::channel_count(now), 1);
  }
}

TEST(Instance, PresetAndBypassParametersSwitchAtTheirThresholds) {
  auto p = make_instance();
  p->start({48000, 256, vst3::kSample64});
  // The rows run in order on one instance, so each starts from what the previous one left. The
  // bypass rows expect a Dry/Wet of 0.5 because the third row chose the second preset. The two
  // switches treat the middle differently: 0.5 already selects the second preset, while bypass
  // needs more than 0.5.
  struct Case {
    vst3::ParamID id;
    double value;
    double dry_wet;
    bool bypassed;
  };
  const Case cases[] = {
      {kPresetId, 0.5, 0.5, false}, {kPresetId, 0.49, 1.0, false}, {kPresetId, 1.0, 0.5, false},
      {kBypassId, 0.5, 0.5, false}, {kBypassId, 0.51, 0.5, true},  {kBypassId, 0.0, 0.5, false},
  };
  for (const Case& c : cases) {
    p->input_changes().add(c.id, 0, c.value);
    process_silence(*p, 16);
    // Dry/Wet tells the presets apart: 1.0 under the first and 0.5 under the second.
    EXPECT_NEAR(plain(*p, 9), c.dry_wet, 1e-12) << c.id << " " << c.value;
    // Bypass reads back as exactly 0 or 1, even when 0.51 was sent.
    EXPECT_EQ(p->normalized(kBypassId), c.bypassed ? 1.0 : 0.0) << c.id << " " << c.value;
  }
  // A new processing set-up switches bypass off again.
  p->input_changes().add(kBypassId, 0, 1.0);
  process_silence(*p, 16);
  // Confirms that bypass is on before the restart, so that the 0 read afterwards can only come
  // from the new set-up.
  EXPECT_EQ(p->normalized(kBypassId), 1.0);
  p->stop();
  p->start({48000, 256, vst3::kSample64});
  EXPECT_EQ(p->normalized(kBypassId), 0.0);
}

TEST(Instance, StateRoundTripIsByteIdenticalAndCarriesBypass) {
  auto a = make_instance();
  a->start({44100, 128, vst3::kSample64});
  // Both values differ from those of the starting preset, which sit at the ends of their ranges,
  // so a restore that did nothing would show.
  a->input_changes().add(3, 0, 0.25);
  a->input_changes().add(7, 0, 0.75);
  a->input_changes().add(kBypassId, 0, 1.0);
  process_silence(*a, 32);
  std::vector<std::uint8_t> saved;
  ASSERT_EQ(a->get_controller_state(saved), vst3::kResultOk);
  // Ten parameters as 8-byte doubles fill bytes 0 to 79, and a 4-byte bypass flag follows at
  // offset 80, which makes 84.
  ASSERT_EQ(saved.size(), 84u);
  std::int32_t bypass = 0;
  std::memcpy(&bypass, saved.data() + 80, 4);
  EXPECT_EQ(bypass, 1);

  // The second instance is never started: a new processing set-up would switch the restored bypass
  // off again.
  auto b = make_instance();
  ASSERT_EQ(b->set_controller_state(saved, {.max_read = 1}),
            vst3::kResultOk);  // a stream of single bytes
  std::vector<std::uint8_t> again, component;
  ASSERT_EQ(b->get_controller_state(again), vst3::kResultOk);
  EXPECT_EQ(again, saved);
  // The component and the controller must write the same record.
  ASSERT_EQ(b->get_component_state(component), vst3::kResultOk);
  EXPECT_EQ(component, saved);
  EXPECT_EQ(b->normalized(kBypassId), 1.0);
  EXPECT_NEAR(b->normalized(3), 0.25, 1e-12);
}

TEST(Instance, DamagedRecordsNeverLeaveAParameterOutOfRange) {
  auto p = make_instance();
  std::vector<std::uint8_t> saved;
  ASSERT_EQ(p->get_controller_state(saved), vst3::kResultOk);
  const double nan = std::nan(""), huge = 1e300;
  std::vector<std::uint8_t> damaged = saved;
  // Each parameter's double sits at 8 times its id, so Threshold starts at byte 24 and Slope at
  // byte 32.
  std::memcpy(damaged.data() + 8 * 3, &nan, 8);   // Threshold: NaN keeps the current value
  std::memcpy(damaged.data() + 8 * 4, &huge, 8);  // Slope: clamped to its maximum
  p->set_controller_state(damaged);
  EXPECT_NEAR(plain(*p, 3), 0.0, 1e-12);
  EXPECT_NEAR(plain(*p, 4), 100.0, 1e-9);

  // An empty record, a broken first value, one byte short of a value, exactly five values, and one
  // byte short of the full record.
  for (std::size_t size : {0u, 1u, 7u, 40u, 83u}) {
    std::vector<std::uint8_t> truncated(saved.begin(),
                                        saved.begin() + static_cast<std::ptrdiff_t>(size));
    p->set_controller_state(truncated);
    for (const Declared& d : kDeclared) {
      const double v = plain(*p, d.id);
      // Both comparisons are false for NaN, so this also catches a value that is not a number.
      EXPECT_TRUE(v >= d.min && v <= d.max) << d.title << " after " << size << " bytes";
    }
  }
  // The record itself is good here; a stream whose reads fail must still be reported to the host.
  EXPECT_NE(p->set_controller_state(saved, {.fail_reads = true}), vst3::kResultOk);
}
