// The instance through the call orders hosts use, its buses and bus
// arrangements, and its parameter list, all through the binary interface.
#include "Conformance.h"

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <string>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
// Processes a block of a sine on every channel and expects finite output that
// is not all zero.
template <typename Sample>
void expect_processing(const ModuleVariant& variant, vst3::IAudioProcessor& processor,
                       vst3::int32 frames = 256) {
  // The block holds exactly `frames` frames, so the output checks below cover all of it. Their
  // failures do not stop the calling test, because an ASSERT in this helper returns from the
  // helper alone.
  Block<Sample> block(variant, frames);
  // Channels get different frequencies: 0.05 radians per frame on channel 0 and 0.06 on channel 1,
  // both with a peak of 0.5. Frame 0 is zero on both.
  block.fill([](std::size_t c, std::size_t i) {
    return 0.5 * std::sin((0.05 + 0.01 * static_cast<double>(c)) * static_cast<double>(i));
  });
  ASSERT_EQ(block.run(processor, frames), vst3::kResultOk);
  EXPECT_EQ(block.abnormal_outputs(frames), 0u);
  // The output buffers start as zeros, so a process call that returns success without writing
  // anything fails here. One nonzero sample on one channel is enough to pass. Sound that first
  // appeared after the last frame would fail, so short blocks also limit the delay.
  EXPECT_TRUE(block.any_output());
}

// The audio buses as a host reads them, for comparison across calls.
std::vector<std::string> describe_buses(vst3::IComponent& component) {
  // The list has one count line for each pairing of media type and direction, followed by a line
  // for each bus of that pairing. The mono module gives 4 + 2 = 6 lines, the stereo module 4 + 3 =
  // 7. Comparing two lists therefore catches a changed count, order, name, width, type, flag or
  // direction.
  std::vector<std::string> out;
  for (vst3::MediaType type : {vst3::kAudio, vst3::kEvent}) {
    for (vst3::BusDirection dir : {vst3::kInput, vst3::kOutput}) {
      const vst3::int32 count = component.getBusCount(type, dir);
      out.push_back(std::to_string(type) + "/" + std::to_string(dir) + ": " +
                    std::to_string(count));
      for (vst3::int32 i = 0; i < count; ++i) {
        vst3::BusInfo info{};
        // A failed read is reported but still adds a line, made from whatever `info` then holds,
        // so the list keeps its length.
        EXPECT_EQ(component.getBusInfo(type, dir, i, info), vst3::kResultOk);
        out.push_back(Ovrin::hosting::to_utf8(info.name) + " " + std::to_string(info.channelCount) +
                      " " + std::to_string(info.busType) + " " + std::to_string(info.flags) + " " +
                      std::to_string(info.direction));
      }
      // The first index past the end and a negative one must both be refused. Where the count is
      // 0, as for event buses, index 0 is already past the end.
      vst3::BusInfo past{};
      EXPECT_EQ(component.getBusInfo(type, dir, count, past), vst3::kInvalidArgument);
      EXPECT_EQ(component.getBusInfo(type, dir, -1, past), vst3::kInvalidArgument);
    }
  }
  return out;
}

// The fixtures add nothing to their base. They divide the tests into three suites, and each suite
// needs its own instantiation below, without which its TEST_P tests have no module to run on.
class ConformanceLifecycle : public ModuleConformance {};
class ConformanceBuses : public ModuleConformance {};
class ConformanceParameters : public ModuleConformance {};
}  // namespace

OVRIN_CONFORMANCE_SUITE(ConformanceLifecycle);
OVRIN_CONFORMANCE_SUITE(ConformanceBuses);
OVRIN_CONFORMANCE_SUITE(ConformanceParameters);

TEST_P(ConformanceLifecycle, FourRoundsOfTheFullLifecycleInEveryOrderHostsUse) {
  // Each order is one round trip from initialize to terminate; every order
  // runs four times on the same object, as a host that reloads a project.
  enum Order { kPlain, kArrangeBeforeSetup, kArrangeAfterSetup, kNoSetProcessing };
  // One component goes through all 4 x 4 = 16 trips, so anything a trip leaves behind, such as an
  // activated side-chain, meets the next initialize.
  RawInstance raw(variant());
  ASSERT_TRUE(raw.component && raw.processor);
  for (Order order : {kPlain, kArrangeBeforeSetup, kArrangeAfterSetup, kNoSetProcessing}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << "order " << order << " round " << round);
      ASSERT_EQ(raw.initialize(), vst3::kResultOk);
      if (order == kArrangeBeforeSetup) {
        EXPECT_EQ(raw.declared_arrangement(), vst3::kResultOk);
      }
      // Even rounds run in 64 bits, odd ones in 32, at 44100, 48100, 52100 and 56100 Hz. Both the
      // sample size and the rate therefore differ from the trip before, also when a new order
      // begins, and a table or buffer kept from the last set-up would not fit.
      const vst3::int32 size = round % 2 ? vst3::kSample32 : vst3::kSample64;
      ASSERT_EQ(raw.setup(44100 + 4000 * round, 256, size), vst3::kResultOk);
      // Here the arrangement arrives when set-up is already done, and no second set-up follows it.
      // The component is still inactive, as it is for the bus activations below.
      if (order == kArrangeAfterSetup) {
        EXPECT_EQ(raw.declared_arrangement(), vst3::kResultOk);
        // Every input, as a host that connects a side-chain too.
        for (vst3::int32 bus = 0; bus < variant().input_buses(); ++bus)
          EXPECT_EQ(raw.component->activateBus(vst3::kAudio, vst3::kInput, bus, 1),
                    vst3::kResultOk);
        EXPECT_EQ(raw.component->activateBus(vst3::kAudio, vst3::kOutput, 0, 1), vst3::kResultOk);
      }
      ASSERT_EQ(raw.component->setActive(1), vst3::kResultOk);
      const bool set_processing = order != kNoSetProcessing;
      if (set_processing) {
        // Any answer but kResultFalse passes, since a plug-in may return kNotImplemented for this
        // optional notification.
        EXPECT_NE(raw.processor->setProcessing(1), vst3::kResultFalse);
      }
      // The sample type must match the size given to set-up, as Block derives symbolicSampleSize
      // from it. The default of 256 frames fills the maximum block exactly.
      if (size == vst3::kSample64)
        expect_processing<double>(variant(), *raw.processor);
      else
        expect_processing<float>(variant(), *raw.processor);
      if (set_processing) {
        EXPECT_NE(raw.processor->setProcessing(0), vst3::kResultFalse);
      }
      // Teardown mirrors the start: processing off, then inactive, then terminate. These are
      // EXPECTs, so a failure in one step still lets the trip reach terminate.
      EXPECT_EQ(raw.component->setActive(0), vst3::kResultOk);
      EXPECT_EQ(raw.component->terminate(), vst3::kResultOk);
    }
  }
  // Terminating twice and a last release without terminate are both harmless.
  EXPECT_EQ(raw.component->terminate(), vst3::kResultOk);
  // The component is left initialised when `raw` goes out of scope. `context` is the last member
  // and so is destroyed first: the test's own reference to the host object goes before those to
  // the processor and the component.
  ASSERT_EQ(raw.initialize(), vst3::kResultOk);
}

TEST_P(ConformanceLifecycle, SuspendAndResumeThreeTimesAndReSetUpWhileSuspended) {
  auto p = instance();
  p->start({48000, 512, vst3::kSample32});
  auto& processor = *p->processor();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    expect_processing<float>(variant(), processor, 512);
    // Suspend as hosts do on a block-size change, set up again, resume.
    EXPECT_NE(processor.setProcessing(0), vst3::kResultFalse);
    EXPECT_EQ(p->component()->setActive(0), vst3::kResultOk);
    // The maximum block becomes 128, 256 and 512 in turn, different from the one in force each
    // time, beginning with the 512 of start(). Set-up comes between setActive(0) and setActive(1),
    // and the block processed after resuming has exactly the new length.
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, 128 << cycle, 48000};
    EXPECT_EQ(processor.setupProcessing(setup), vst3::kResultOk);
    EXPECT_EQ(p->component()->setActive(1), vst3::kResultOk);
    EXPECT_NE(processor.setProcessing(1), vst3::kResultFalse);
    expect_processing<float>(variant(), processor, 128 << cycle);
  }
}

TEST_P(ConformanceLifecycle, ASecondInitializeLeavesAWorkingInstance) {
  // Some hosts initialise a single-component object again and ignore the
  // answer; others fail the plug-in when it is an error code.
  auto p = instance();
  // A second initialize that added its buses or parameters again would show up as a longer list
  // here or as a wrong parameter count below.
  const auto before = describe_buses(*p->component());
  const vst3::tresult again = p->component()->initialize(p->context());
  EXPECT_TRUE(again == vst3::kResultOk || again == vst3::kResultFalse) << again;
  EXPECT_EQ(describe_buses(*p->component()), before);
  EXPECT_EQ(p->parameters().size(), variant().parameter_count);
  p->start({48000, 256, vst3::kSample64});
  expect_processing<double>(variant(), *p->processor());
}

TEST_P(ConformanceBuses, CountsAndInfosAreTheSameAtEveryStageAndEveryCall) {
  RawInstance raw(variant());
  ASSERT_EQ(raw.initialize(), vst3::kResultOk);
  // This first reading, taken before set-up, is the reference for the later ones: after set-up,
  // while active, and after refused activations. It must have 6 lines for the mono module and 7
  // for the stereo one.
  const auto initialised = describe_buses(*raw.component);
  // A count per kind and direction, one line per audio bus, no event buses.
  ASSERT_EQ(initialised.size(), 4u + static_cast<std::size_t>(variant().input_buses()) + 1u);
  EXPECT_EQ(describe_buses(*raw.component), initialised);
  ASSERT_EQ(raw.setup(96000, 64, vst3::kSample32), vst3::kResultOk);
  EXPECT_EQ(describe_buses(*raw.component), initialised);
  ASSERT_EQ(raw.component->setActive(1), vst3::kResultOk);
  EXPECT_EQ(describe_buses(*raw.component), initialised);
  EXPECT_EQ(raw.component->setActive(0), vst3::kResultOk);
  // The index is the first past the last input: 1 for the mono module, 2 for the stereo one.
  // Output 1 and event input 0 are past the end in the same way, and the refusals must leave the
  // bus descriptions unchanged.
  EXPECT_EQ(raw.component->activateBus(vst3::kAudio, vst3::kInput, variant().input_buses(), 1),
            vst3::kInvalidArgument);
  EXPECT_EQ(raw.component->activateBus(vst3::kAudio, vst3::kOutput, 1, 1), vst3::kInvalidArgument);
  EXPECT_EQ(raw.component->activateBus(vst3::kEvent, vst3::kInput, 0, 1), vst3::kInvalidArgument);
  EXPECT_EQ(describe_buses(*raw.component), initialised);
}

TEST_P(ConformanceBuses, EveryArrangementAHostMayOfferGetsTheRightAnswer) {
  using namespace vst3::arrangement;
  using vst3::speaker::kSpeakerC;
  using vst3::speaker::kSpeakerL;
  using vst3::speaker::kSpeakerR;
  // The lengths of `in` and `out` become the bus counts of the call. `null_arrays` replaces the
  // pointers alone, so a case can announce one bus and still pass no array for it.
  struct Case {
    const char* what;
    std::vector<vst3::SpeakerArrangement> in, out;
    bool null_arrays;
    bool accepted;
  };
  // Run in this order on one instance: refusals after an accepted change
  // must keep it.
  const std::vector<Case> mono_cases = {
      {"mono as kMono", {kMono}, {kMono}, false, true},
      {"mono as a left speaker", {kSpeakerL}, {kSpeakerL}, false, true},
      {"mono as a right speaker and kMono", {kSpeakerR}, {kMono}, false, true},
      {"stereo", {kStereo}, {kStereo}, false, false},
      {"mono in, stereo out", {kMono}, {kStereo}, false, false},
      {"stereo in, mono out", {kStereo}, {kMono}, false, false},
      {"empty arrangements", {kEmpty}, {kEmpty}, false, false},
      {"no arrays at all", {}, {}, true, false},
      {"no arrays, counts of one", {kMono}, {kMono}, true, false},
      {"two mono inputs", {kMono, kMono}, {kMono}, false, false},
      {"two mono outputs", {kMono}, {kMono, kMono}, false, false},
      {"no output arrangement", {kMono}, {}, false, false},
      {"five-point surround", {0x37}, {0x37}, false, false},
  };
  // The second case is accepted and leaves the side-chain mono, unlike the declared stereo. The
  // refusals after it must keep that, so an implementation that fell back to its declared
  // arrangement would be caught. Moving the case changes what the refusals prove.
  const std::vector<Case> stereo_cases = {
      {"stereo with a stereo side-chain", {kStereo, kStereo}, {kStereo}, false, true},
      {"stereo with a mono side-chain", {kStereo, kMono}, {kStereo}, false, true},
      {"no side-chain arrangement", {kStereo}, {kStereo}, false, false},
      {"mono main buses", {kMono, kMono}, {kMono}, false, false},
      {"mono in, stereo out", {kMono, kStereo}, {kStereo}, false, false},
      {"stereo in, mono out", {kStereo, kStereo}, {kMono}, false, false},
      {"an empty side-chain", {kStereo, kEmpty}, {kStereo}, false, false},
      {"a side-chain of three", {kStereo, kStereo | kSpeakerC}, {kStereo}, false, false},
      {"empty arrangements", {kEmpty, kEmpty}, {kEmpty}, false, false},
      {"no arrays at all", {}, {}, true, false},
      {"no arrays, counts as declared", {kStereo, kStereo}, {kStereo}, true, false},
      {"three inputs", {kStereo, kStereo, kStereo}, {kStereo}, false, false},
      {"two stereo outputs", {kStereo, kStereo}, {kStereo, kStereo}, false, false},
      {"no output arrangement", {kStereo, kStereo}, {}, false, false},
      {"five-point surround", {0x37, 0x37}, {0x37}, false, false},
      {"a side-chain as a left speaker", {kStereo, kSpeakerL}, {kStereo}, false, true},
      {"stereo as left and right speakers",
       {kSpeakerL | kSpeakerR, kStereo},
       {kStereo},
       false,
       true},
  };
  // Buses are read until the first index that is refused, so the length of the result is itself a
  // check on the bus count. The loop has no other end: getBusArrangement must fail past the last
  // bus.
  const auto arrangements = [](HostedPlugin& p, vst3::BusDirection dir) {
    std::vector<vst3::SpeakerArrangement> now;
    for (vst3::int32 bus = 0;; ++bus) {
      vst3::SpeakerArrangement a = 0;
      if (p.processor()->getBusArrangement(dir, bus, a) != vst3::kResultOk) return now;
      now.push_back(a);
    }
  };
  // An arrangement has one bit per speaker, so the number of set bits is the channel count: 1 for
  // kSpeakerL, 2 for kSpeakerL | kSpeakerR.
  const auto channels_of = [](vst3::SpeakerArrangement a) { return std::popcount(a); };
  auto p = instance();
  const auto declared = describe_buses(*p->component());
  for (const Case& c : variant().channels == 1 ? mono_cases : stereo_cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, because a refusal must preserve the state left by the last
    // accepted call, which need not be the declared one.
    const auto buses_before = describe_buses(*p->component());
    const auto in_before = arrangements(*p, vst3::kInput),
               out_before = arrangements(*p, vst3::kOutput);
    // Copies, because the call takes pointers to mutable arrays and the cases are const.
    auto in = c.in, out = c.out;
    const auto num_in = static_cast<vst3::int32>(in.size()),
               num_out = static_cast<vst3::int32>(out.size());
    const vst3::tresult r = p->processor()->setBusArrangements(
        c.null_arrays ? nullptr : in.data(), num_in, c.null_arrays ? nullptr : out.data(), num_out);
    // A refusal must be exactly kResultFalse, for null arrays and wrong counts too; another error
    // code fails.
    EXPECT_EQ(r, c.accepted ? vst3::kResultTrue : vst3::kResultFalse);
    const auto in_now = arrangements(*p, vst3::kInput), out_now = arrangements(*p, vst3::kOutput);
    // Accepted or refused, the buses stay those declared; only an accepted
    // call changes their arrangements, to what it offered (as the plug-in
    // spells each width), and the bus infos tell the new widths.
    ASSERT_EQ(in_now.size(), static_cast<std::size_t>(variant().input_buses()));
    ASSERT_EQ(out_now.size(), 1u);
    // Accepted cases list one arrangement per input bus, which keeps `c.in[bus]` in range. The
    // expected value is the plain form of the same width: a lone kSpeakerR must read back as
    // kMono, and left plus right as kStereo.
    if (c.accepted) {
      for (std::size_t bus = 0; bus < in_now.size(); ++bus)
        EXPECT_EQ(in_now[bus], arrangement_of(channels_of(c.in[bus]))) << "input " << bus;
      EXPECT_EQ(out_now[0], arrangement_of(channels_of(c.out[0])));
      const auto infos = p->buses(vst3::kAudio, vst3::kInput);
      for (std::size_t bus = 0; bus < infos.size(); ++bus)
        EXPECT_EQ(infos[bus].channelCount, channels_of(in_now[bus])) << "input " << bus;
      // Only the number of lines is compared, since an accepted mono side-chain rightly changes
      // the channel count in its line.
      EXPECT_EQ(describe_buses(*p->component()).size(), declared.size());
    } else {
      EXPECT_EQ(in_now, in_before);
      EXPECT_EQ(out_now, out_before);
      EXPECT_EQ(describe_buses(*p->component()), buses_before);
    }
    // The main buses keep their width in every case; the side-chain is the one bus whose width an
    // accepted call can change.
    EXPECT_EQ(in_now[0], arrangement_of(variant().channels));
    EXPECT_EQ(out_now[0], arrangement_of(variant().channels));
  }
  // And the instance still processes after every refusal.
  p->start({48000, 256, vst3::kSample64});
  // Block supplies the side-chain with its declared two channels. That fits because the last
  // accepted stereo case has set the bus back to stereo.
  expect_processing<double>(variant(), *p->processor());
}

TEST_P(ConformanceParameters, IdsTitlesDefaultsAndTheSpecialParameters) {
  auto p = instance();
  const auto params = p->parameters();
  ASSERT_EQ(params.size(), variant().parameter_count);
  std::set<vst3::ParamID> ids;
  int bypass = 0, program_change = 0;
  for (const auto& info : params) {
    SCOPED_TRACE(info.title);
    // insert() reports false in `second` when the id is already in the set.
    EXPECT_TRUE(ids.insert(info.id).second) << "duplicate id " << info.id;
    EXPECT_FALSE(info.title.empty());
    EXPECT_GE(info.step_count, 0);
    EXPECT_GE(info.default_normalized, 0.0);
    EXPECT_LE(info.default_normalized, 1.0);
    // The plain default and its normalised form agree.
    const double plain_default = p->to_plain(info.id, info.default_normalized);
    // The default goes to plain units and back. The tolerance allows for rounding in a curved
    // mapping, but not for a default that lies outside the range or between two steps.
    EXPECT_NEAR(p->to_normalized(info.id, plain_default), info.default_normalized, 1e-9);
    // The special parameters are found by flag, not by id, and counted, so that a missing or a
    // second one fails after the loop.
    if (info.flags & vst3::ParameterInfo::kIsBypass) {
      ++bypass;
      EXPECT_EQ(info.step_count, 1);
      EXPECT_EQ(info.default_normalized, 0.0);
      EXPECT_TRUE(info.flags & vst3::ParameterInfo::kCanAutomate);
    }
    if (info.flags & vst3::ParameterInfo::kIsProgramChange) {
      ++program_change;
      // Hosts offer a program change as a list of names only when it says so.
      EXPECT_TRUE(info.flags & vst3::ParameterInfo::kIsList);
      auto units = Ovrin::hosting::query<vst3::IUnitInfo>(p->controller());
      ASSERT_TRUE(units);
      vst3::ProgramListInfo list{};
      ASSERT_EQ(units->getProgramListInfo(0, list), vst3::kResultOk);
      EXPECT_EQ(list.id, static_cast<vst3::ProgramListID>(info.id));
      // Steps are the intervals between programs: a list of five programs needs a step count of 4,
      // with normalised values 0, 0.25, 0.5, 0.75 and 1.
      EXPECT_EQ(info.step_count, list.programCount - 1);
      EXPECT_EQ(info.unit_id, vst3::kRootUnitId);
    }
  }
  EXPECT_EQ(bypass, 1);
  EXPECT_EQ(program_change, 1);

  // Stable: the same list on a second read, after set-up and in another instance.
  p->start({44100, 128, vst3::kSample32});
  auto other = instance();
  // Both lists are compared by position with the one read before start(), so a changed order fails
  // even if the ids are the same. The size is asserted first because the loop indexes both lists.
  for (const auto& again : {p->parameters(), other->parameters()}) {
    ASSERT_EQ(again.size(), params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(again[i].id, params[i].id);
      EXPECT_EQ(again[i].title, params[i].title);
      EXPECT_EQ(again[i].flags, params[i].flags);
      EXPECT_EQ(again[i].default_normalized, params[i].default_normalized);
    }
  }
  vst3::ParameterInfo info{};
  // The count is the first index past the end. Any error code will do for it and for -1.
  const auto count = static_cast<vst3::int32>(params.size());
  EXPECT_NE(p->controller()->getParameterInfo(count, info), vst3::kResultOk);
  EXPECT_NE(p->controller()->getParameterInfo(-1, info), vst3::kResultOk);
}

TEST_P(ConformanceParameters, PlainNormalisedAndTextRoundTripsForEveryParameter) {
  auto p = instance();
  // The fixed seed makes a failure repeatable. The generator is shared by all parameters, so each
  // continuous one gets different values, and adding a parameter shifts those of the ones after
  // it.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const auto& info : p->parameters()) {
    SCOPED_TRACE(info.title);
    std::vector<double> values = {0.0, 1.0, info.default_normalized};
    // A stepped parameter is tried at each of its positions, for example 0, 0.25, 0.5, 0.75 and 1
    // with four steps. Values between steps are left out, as they need not survive the way to
    // plain and back.
    if (info.step_count > 0) {
      for (vst3::int32 s = 0; s <= info.step_count; ++s)
        values.push_back(static_cast<double>(s) / info.step_count);
    } else {
      for (int i = 0; i < 50; ++i) values.push_back(unit(random));
    }
    for (double v : values) {
      SCOPED_TRACE(v);
      const double plain_value = p->to_plain(info.id, v);
      EXPECT_TRUE(std::isfinite(plain_value));
      EXPECT_NEAR(p->to_normalized(info.id, plain_value), v, 1e-9);
      // Text: what the host shows parses back to a value showing the same text.
      const auto text = p->value_text(info.id, v);
      // Asserted because the lines below dereference the optional.
      ASSERT_TRUE(text.has_value());
      EXPECT_FALSE(text->empty());
      const auto parsed = p->value_from_text(info.id, *text);
      ASSERT_TRUE(parsed.has_value()) << *text;
      EXPECT_GE(*parsed, 0.0);
      EXPECT_LE(*parsed, 1.0);
      // The texts are compared, not the values, because a text shows a limited number of digits
      // and may parse to a slightly different value. Showing that value again must not change the
      // text.
      EXPECT_EQ(p->value_text(info.id, *parsed), text);
      if (info.step_count > 0) {
        // Each step's text must lead back to that very step. The comparison is exact, so the
        // parser has to arrive at the same double as s / step_count.
        EXPECT_EQ(*parsed, v);
      }
      // Setting a value of the plug-in's own reads back the same value ("Bypass"
      // and "Preset" change only through processing).
      if (info.id < variant().own_parameters) {
        EXPECT_EQ(p->set_normalized(info.id, v), vst3::kResultOk);
        EXPECT_NEAR(p->normalized(info.id), v, 1e-12);
      }
    }
    // Normalised values from outside [0, 1] map inside the plain range.
    const double low = p->to_plain(info.id, 0.0), high = p->to_plain(info.id, 1.0);
    // Minimum and maximum are used so that a parameter whose plain value falls as the normalised
    // one rises passes too. A NaN fails both comparisons.
    for (double outside : {-0.5, 1.5}) {
      const double v = p->to_plain(info.id, outside);
      EXPECT_GE(v, std::min(low, high));
      EXPECT_LE(v, std::max(low, high));
    }
  }
}
