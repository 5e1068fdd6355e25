// The instance as a host sees it outside of processing: interfaces and counts,
// declarations, parameter conversions, units and programs, buses and setup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "FakePlugin.h"
#include "HostFakes.h"

namespace {

using fake::Instance;
using fake::make_instance;
using OvrinPlug::kBypassParamId;
using OvrinPlug::kFactoryPresetListId;
using OvrinPlug::kPresetParamId;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cuts each character to one byte, which is right only for ASCII, and needs a terminating zero. A
// zeroed String128 gives an empty string.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text != u'\0'; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

// The reverse for ASCII text. The returned string owns the characters, so it must outlive the call
// that gets its data().
std::u16string wide(const char* text) {
  std::u16string out;
  for (; *text != '\0'; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns an Instance. A failed initialize is reported, but the caller still gets the instance.
Instance initialized_instance() {
  Instance plugin = make_instance();
  EXPECT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  return plugin;
}

// The interfaces are separate base classes, each at its own address inside the instance. A void
// pointer to the wrong one would send the host's calls through a different virtual table, so the
// exact address is compared.
TEST(Interfaces, EveryRoleAnswersWithItsOwnSubObject) {
  Instance plugin = make_instance();
  OvrinPlug::IPlugVST3* p = plugin.get();
  struct Case {
    const char* name;
    const vst3::Uid& iid;
    void* expected;
  };
  // FUnknown and IPluginBase are reached through more than one base, so the casts name the path.
  // FUnknown in particular must have a single answer, because hosts compare that pointer to tell
  // whether two interfaces belong to one object.
  const Case cases[] = {
      {"FUnknown", vst3::FUnknown::kIid,
       static_cast<vst3::FUnknown*>(static_cast<vst3::IAudioProcessor*>(p))},
      {"IPluginBase", vst3::IPluginBase::kIid,
       static_cast<vst3::IPluginBase*>(static_cast<vst3::IComponent*>(p))},
      {"IComponent", vst3::IComponent::kIid, static_cast<vst3::IComponent*>(p)},
      {"IAudioProcessor", vst3::IAudioProcessor::kIid, static_cast<vst3::IAudioProcessor*>(p)},
      {"IEditController", vst3::IEditController::kIid, static_cast<vst3::IEditController*>(p)},
      {"IEditController2", vst3::IEditController2::kIid, static_cast<vst3::IEditController2*>(p)},
      {"IConnectionPoint", vst3::IConnectionPoint::kIid, static_cast<vst3::IConnectionPoint*>(p)},
      {"IUnitInfo", vst3::IUnitInfo::kIid, static_cast<vst3::IUnitInfo*>(p)},
      {"IProcessContextRequirements", vst3::IProcessContextRequirements::kIid,
       static_cast<vst3::IProcessContextRequirements*>(p)},
  };
  // Asked through a different role each time: the answer must not depend on it.
  vst3::FUnknown* askers[] = {static_cast<vst3::IComponent*>(p),
                              static_cast<vst3::IEditController*>(p),
                              static_cast<vst3::IUnitInfo*>(p)};
  for (const Case& c : cases) {
    for (vst3::FUnknown* asker : askers) {
      void* obj = nullptr;
      ASSERT_EQ(asker->queryInterface(c.iid, &obj), vst3::kResultOk) << c.name;
      EXPECT_EQ(obj, c.expected) << c.name;
      // The query raised the count from 1 to 2, and this gives that reference back so that the
      // next round starts from 1 again.
      EXPECT_EQ(p->release(), 1u) << c.name << ": one reference added per hit";
    }
  }
  // The pointer starts non-null, so the test sees that a failed query resets it and does not leave
  // the old value for the host to use.
  void* obj = p;
  EXPECT_EQ(p->queryInterface(vst3::IPlugView::kIid, &obj), vst3::kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(p->queryInterface(nullptr, &obj), vst3::kInvalidArgument);
  EXPECT_EQ(p->queryInterface(vst3::IComponent::kIid, nullptr), vst3::kInvalidArgument);
}

TEST(Interfaces, LastReleaseDestroysTheInstance) {
  bool destroyed = false;
  // Held by a raw pointer because the test itself gives up the last reference. The count starts at
  // 1, and after the release to 0 only the local flag may be read, since the object is gone.
  auto* plugin = new fake::FakePlugin();
  plugin->destroyed = &destroyed;
  EXPECT_EQ(plugin->addRef(), 2u);
  EXPECT_EQ(plugin->release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(plugin->release(), 0u);
  EXPECT_TRUE(destroyed);
}

TEST(Lifecycle, InitializeDeclaresOnceAndAlwaysRestoresFirstPreset) {
  Instance plugin = make_instance();
  fake::HostApplication host;
  ASSERT_EQ(plugin->initialize(&host), vst3::kResultOk);
  EXPECT_EQ(host.references, 2);  // the context is held
  EXPECT_EQ(plugin->host_name(), "Test Host");
  // Preset and bypass come on top of the plug-in's own parameters: 2 + 3 = 5.
  EXPECT_EQ(plugin->getParameterCount(), 2 + fake::kParamCount);
  EXPECT_EQ(plugin->applied, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(plugin->parameter_value(fake::kMix), 1.0);  // "Preset A", clamped

  plugin->parameter(fake::kGain).set_value(0.2);
  plugin->applied.clear();
  EXPECT_EQ(plugin->initialize(&host), vst3::kResultFalse);
  EXPECT_EQ(plugin->getParameterCount(), 2 + fake::kParamCount);  // nothing declared twice
  EXPECT_EQ(plugin->parameter_value(fake::kGain), 1.0);
  EXPECT_EQ(plugin->applied.size(), 3u);

  EXPECT_EQ(plugin->terminate(), vst3::kResultOk);
  EXPECT_EQ(host.references, 1);
  // The host context was let go by the first terminate. A second one succeeds and must not release
  // it again, or the host's own reference would be lost.
  EXPECT_EQ(plugin->terminate(), vst3::kResultOk);
  EXPECT_EQ(host.references, 1);
}

// One mono input and one mono output, both active by default. Event buses do not exist, so asking
// for their details is an invalid argument, as is index 1 of the audio input.
TEST(Declarations, BusesAreMonoMainBuses) {
  Instance plugin = initialized_instance();
  EXPECT_EQ(plugin->getBusCount(vst3::kAudio, vst3::kInput), 1);
  EXPECT_EQ(plugin->getBusCount(vst3::kAudio, vst3::kOutput), 1);
  EXPECT_EQ(plugin->getBusCount(vst3::kEvent, vst3::kInput), 0);
  struct Case {
    vst3::BusDirection dir;
    const char* name;
  };
  for (const Case c : {Case{vst3::kInput, "Main Input"}, Case{vst3::kOutput, "Output"}}) {
    vst3::BusInfo info{};
    ASSERT_EQ(plugin->getBusInfo(vst3::kAudio, c.dir, 0, info), vst3::kResultOk);
    EXPECT_EQ(narrow(info.name), c.name);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, vst3::kMain);
    EXPECT_EQ(info.flags, vst3::BusInfo::kDefaultActive);
    vst3::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(plugin->getBusArrangement(c.dir, 0, arrangement), vst3::kResultOk);
    EXPECT_EQ(arrangement, vst3::arrangement::kMono);
  }
  vst3::BusInfo info{};
  EXPECT_EQ(plugin->getBusInfo(vst3::kAudio, vst3::kInput, 1, info), vst3::kInvalidArgument);
  EXPECT_EQ(plugin->getBusInfo(vst3::kEvent, vst3::kInput, 0, info), vst3::kInvalidArgument);
}

// The host's index and the parameter id are different things: preset and bypass come first in the
// list, and the plug-in's own parameters follow with ids 0 to 2.
TEST(Declarations, HostParameterList) {
  Instance plugin = initialized_instance();
  struct Case {
    vst3::ParamID id;
    const char* title;
    const char* units;
    vst3::int32 step_count;
    double default_normalized;
    vst3::int32 flags;
  };
  // Defaults are normalised through each parameter's mapping: Gain 1 in 0..2 is 0.5, and Time 10
  // in 1..100 with shape 2 is sqrt(9 / 99). The step count of the preset parameter is the number
  // of presets minus one, here 1.
  const Case cases[] = {
      {kPresetParamId, "Preset", "", 1, 0.0, 0x8008},  // a program change offered as a list
      {kBypassParamId, "Bypass", "", 1, 0.0, 0x10009}, {0, "Gain", "x", 0, 0.5, 1},
      {1, "Time", "ms", 0, std::sqrt(9.0 / 99.0), 1},  {2, "Mix", "-", 0, 1.0, 1},
  };
  for (vst3::int32 i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    vst3::ParameterInfo info{};
    ASSERT_EQ(plugin->getParameterInfo(i, info), vst3::kResultOk);
    EXPECT_EQ(info.id, c.id);
    EXPECT_EQ(narrow(info.title), c.title);
    EXPECT_EQ(narrow(info.units), c.units);
    EXPECT_EQ(info.stepCount, c.step_count) << c.title;
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, c.default_normalized) << c.title;
    EXPECT_EQ(info.flags, c.flags) << c.title;
    EXPECT_EQ(info.unitId, vst3::kRootUnitId);
  }
  vst3::ParameterInfo info{};
  // Five parameters use the indices 0 to 4, so 5 and -1 are the first ones outside on either side.
  EXPECT_EQ(plugin->getParameterInfo(5, info), vst3::kInvalidArgument);
  EXPECT_EQ(plugin->getParameterInfo(-1, info), vst3::kInvalidArgument);
}

// Time at 0.5 is 1 + 0.25 * 99 = 25.75, shown with one decimal as 25.8. A normalised 1.7 is
// clamped to 1. With two presets 0.5 already selects the second, while bypass reads "on" only
// above 0.5.
TEST(Conversions, ValueTextForEveryKindOfParameter) {
  Instance plugin = initialized_instance();
  struct Case {
    vst3::ParamID id;
    double normalized;
    vst3::tresult result;
    const char* text;
  };
  const Case cases[] = {
      {0, 0.5, vst3::kResultOk, "1.00"},
      {1, 0.5, vst3::kResultOk, "25.8"},
      {2, 1.7, vst3::kResultOk, "1.00"},
      {kPresetParamId, 0.0, vst3::kResultOk, "Preset A"},
      {kPresetParamId, 0.5, vst3::kResultOk, "Preset B"},
      {kPresetParamId, 1.0, vst3::kResultOk, "Preset B"},
      {kBypassParamId, 0.5, vst3::kResultOk, "off"},
      {kBypassParamId, 0.51, vst3::kResultOk, "on"},
      {77, 0.5, vst3::kResultFalse, ""},
      {0, kNaN, vst3::kResultFalse, ""},
  };
  for (const Case& c : cases) {
    vst3::String128 text{};
    EXPECT_EQ(plugin->getParamStringByValue(c.id, c.normalized, text), c.result) << c.id;
    // The text is compared only after a success; for an unknown id or NaN the result code is all
    // that the test demands.
    if (c.result == vst3::kResultOk) {
      EXPECT_EQ(narrow(text), c.text) << c.id << " at " << c.normalized;
    }
  }
  EXPECT_EQ(plugin->getParamStringByValue(0, 0.5, nullptr), vst3::kInvalidArgument);
}

// Text is read as a plain value and then normalised: 25.75 in 1..100 is a quarter of the range,
// and shape 2 turns that into 0.5. "9" clamps to the maximum gain. Presets are found by name, so
// an unknown name fails.
TEST(Conversions, TextBackToNormalised) {
  Instance plugin = initialized_instance();
  struct Case {
    vst3::ParamID id;
    const char* text;
    vst3::tresult result;
    double normalized;
  };
  const Case cases[] = {
      {0, "1.5", vst3::kResultOk, 0.75},
      {1, "25.75", vst3::kResultOk, 0.5},
      {0, "9", vst3::kResultOk, 1.0},
      {0, "loud", vst3::kResultFalse, 0.0},
      {kPresetParamId, "Preset B", vst3::kResultOk, 1.0},
      {kPresetParamId, "Nope", vst3::kResultFalse, 0.0},
      {kBypassParamId, "on", vst3::kResultOk, 1.0},
      {77, "1", vst3::kResultFalse, 0.0},
  };
  for (const Case& c : cases) {
    std::u16string text = wide(c.text);
    // -1 lies outside the normalised range, so a success that forgot to write its result would be
    // noticed.
    double normalized = -1.0;
    EXPECT_EQ(plugin->getParamValueByString(c.id, text.data(), normalized), c.result) << c.text;
    if (c.result == vst3::kResultOk) {
      EXPECT_DOUBLE_EQ(normalized, c.normalized) << c.text;
    }
  }
}

TEST(Conversions, PlainAndNormalisedFollowTheParameterMapping) {
  Instance plugin = initialized_instance();
  EXPECT_DOUBLE_EQ(plugin->normalizedParamToPlain(1, 0.5), 25.75);
  EXPECT_DOUBLE_EQ(plugin->plainParamToNormalized(1, 25.75), 0.5);
  EXPECT_DOUBLE_EQ(plugin->plainParamToNormalized(1, 1000.0), 1.0);
  EXPECT_DOUBLE_EQ(plugin->normalizedParamToPlain(1, plugin->plainParamToNormalized(1, 10.0)),
                   10.0);
  // The plain value of the preset parameter is the index of the preset, here 1 for the second of
  // two.
  EXPECT_DOUBLE_EQ(plugin->normalizedParamToPlain(kPresetParamId, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(plugin->plainParamToNormalized(kPresetParamId, 1.0), 1.0);

  // Host-set normalised values are clamped; NaN and foreign ids change nothing.
  EXPECT_EQ(plugin->setParamNormalized(0, 1.5), vst3::kResultOk);
  EXPECT_EQ(plugin->parameter_value(0), 2.0);
  EXPECT_EQ(plugin->setParamNormalized(0, -0.5), vst3::kResultOk);
  EXPECT_EQ(plugin->parameter_value(0), 0.0);
  EXPECT_EQ(plugin->setParamNormalized(0, kNaN), vst3::kResultFalse);
  EXPECT_EQ(plugin->parameter_value(0), 0.0);
  EXPECT_EQ(plugin->setParamNormalized(77, 0.5), vst3::kResultFalse);
  EXPECT_EQ(plugin->getParamNormalized(77), 0.0);
  // The initialisation has already applied every parameter, so the list is emptied to show what
  // setParamNormalized does by itself.
  plugin->applied.clear();
  EXPECT_EQ(plugin->setParamNormalized(1, 0.5), vst3::kResultOk);
  EXPECT_DOUBLE_EQ(plugin->getParamNormalized(1), 0.5);
  EXPECT_TRUE(plugin->applied.empty());  // processing follows with the next block

  // These two changes do not come from the host's controller calls. The controller must still
  // report them, so that the host shows the state the processor is in.
  plugin->set_bypassed(true);
  EXPECT_EQ(plugin->getParamNormalized(kBypassParamId), 1.0);
  ASSERT_TRUE(plugin->recall_preset(1));
  EXPECT_EQ(plugin->getParamNormalized(kPresetParamId), 1.0);
}

// A host that switches bypass or the preset on its controller reads back what
// it set; the processing changes only with the block that carries the change.
TEST(ControllerValues, BypassAndPresetSetOnTheControllerAreReportedAndTheBlockSwitches) {
  Instance plugin = initialized_instance();
  vst3::ProcessSetup setup = fake::setup_for(vst3::kSample64, 48000.0, 64);
  // This has to come before the bypass changes, because an accepted set-up switches bypass off.
  ASSERT_EQ(plugin->setupProcessing(setup), vst3::kResultOk);
  ASSERT_EQ(plugin->current_preset(), 0);
  plugin->applied.clear();

  EXPECT_EQ(plugin->setParamNormalized(kBypassParamId, 1.0), vst3::kResultOk);
  EXPECT_EQ(plugin->setParamNormalized(kPresetParamId, 1.0), vst3::kResultOk);
  EXPECT_EQ(plugin->getParamNormalized(kBypassParamId), 1.0);
  EXPECT_EQ(plugin->getParamNormalized(kPresetParamId), 1.0);
  // From here until the next block the controller and the processor disagree: the controller
  // reports the host's new values, while bypass and preset in the processor are still the old
  // ones.
  EXPECT_FALSE(plugin->bypassed());
  EXPECT_EQ(plugin->current_preset(), 0);
  EXPECT_TRUE(plugin->applied.empty());
  // Clamped like every host value; NaN is refused and changes nothing.
  EXPECT_EQ(plugin->setParamNormalized(kBypassParamId, 7.0), vst3::kResultOk);
  // 7 is clamped to 1. The refused NaN below then has to leave this 1 in place.
  EXPECT_EQ(plugin->getParamNormalized(kBypassParamId), 1.0);
  EXPECT_EQ(plugin->setParamNormalized(kBypassParamId, kNaN), vst3::kResultFalse);
  EXPECT_EQ(plugin->getParamNormalized(kBypassParamId), 1.0);

  // The block brings the host's changes to the processor, which the controller
  // then reports: here the host automates bypass back off in the same block.
  fake::MonoBlock<double> block(16);
  fake::Changes changes;
  // The bypass change contradicts the 1 set on the controller above. The value that comes with the
  // block wins, and the reads after process show it.
  changes.add(kPresetParamId, {1.0}).add(kBypassParamId, {0.0});
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
  EXPECT_EQ(plugin->current_preset(), 1);
  EXPECT_FALSE(plugin->bypassed());
  EXPECT_EQ(plugin->getParamNormalized(kBypassParamId), 0.0);
  EXPECT_EQ(plugin->getParamNormalized(kPresetParamId), 1.0);

  // Without the parameter there is nothing to store.
  Instance no_presets = make_instance(fake::make_config(0));
  // A configuration without preset slots declares no preset parameter, so its id is treated like
  // an unknown one: setting fails and reading gives 0.
  ASSERT_EQ(no_presets->initialize(nullptr), vst3::kResultOk);
  EXPECT_EQ(no_presets->setParamNormalized(kPresetParamId, 1.0), vst3::kResultFalse);
  EXPECT_EQ(no_presets->getParamNormalized(kPresetParamId), 0.0);
}

// The plug-in has one unit and one program list, and the unit refers to the list by its id. That
// link is how the host finds the preset names.
TEST(UnitsAndPrograms, RootUnitNamesTheFactoryPresetList) {
  Instance plugin = initialized_instance();
  EXPECT_EQ(plugin->getUnitCount(), 1);
  vst3::UnitInfo unit{};
  ASSERT_EQ(plugin->getUnitInfo(0, unit), vst3::kResultOk);
  EXPECT_EQ(unit.id, vst3::kRootUnitId);
  EXPECT_EQ(unit.parentUnitId, vst3::kNoParentUnitId);
  EXPECT_EQ(narrow(unit.name), "Root Unit");
  EXPECT_EQ(unit.programListId, kFactoryPresetListId);
  EXPECT_EQ(plugin->getUnitInfo(1, unit), vst3::kResultFalse);

  EXPECT_EQ(plugin->getProgramListCount(), 1);
  vst3::ProgramListInfo list{};
  ASSERT_EQ(plugin->getProgramListInfo(0, list), vst3::kResultOk);
  // Compared with the number itself and not with the constant, so that a changed list id fails
  // here.
  EXPECT_EQ(list.id, static_cast<vst3::int32>(0x70727374));
  EXPECT_EQ(narrow(list.name), "Factory Presets");
  EXPECT_EQ(list.programCount, 2);
  EXPECT_EQ(plugin->getProgramListInfo(1, list), vst3::kResultFalse);

  struct Case {
    vst3::ProgramListID list;
    vst3::int32 index;
    vst3::tresult result;
    const char* name;
  };
  // The list id and the index follow different rules: an index past the last preset of the right
  // list succeeds with an empty name, while an unknown list id is refused.
  const Case cases[] = {{kFactoryPresetListId, 0, vst3::kResultOk, "Preset A"},
                        {kFactoryPresetListId, 1, vst3::kResultOk, "Preset B"},
                        {kFactoryPresetListId, 2, vst3::kResultOk, ""},
                        {12, 0, vst3::kResultFalse, ""}};
  for (const Case& c : cases) {
    vst3::String128 name{};
    EXPECT_EQ(plugin->getProgramName(c.list, c.index, name), c.result);
    EXPECT_EQ(narrow(name), c.name);
  }
}

// Without slots only bypass and the plug-in's own parameters remain, 1 + 3 = 4. The root unit
// still exists but must not name a list that the host could not find.
TEST(UnitsAndPrograms, NoPresetSlotsNoPresetParameterOrList) {
  Instance plugin = make_instance(fake::make_config(0));
  ASSERT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  EXPECT_EQ(plugin->getParameterCount(), 1 + fake::kParamCount);
  EXPECT_EQ(plugin->getProgramListCount(), 0);
  vst3::UnitInfo unit{};
  ASSERT_EQ(plugin->getUnitInfo(0, unit), vst3::kResultOk);
  EXPECT_EQ(unit.programListId, vst3::kNoProgramListId);
}

TEST(BusArrangements, OnlyLegalChannelCountsAreAccepted) {
  using vst3::arrangement::kMono;
  using vst3::arrangement::kStereo;
  // An arrangement is a bit mask with one bit for each speaker. The left speaker alone is one
  // channel, as mono is, so it passes the check on the channel count.
  constexpr vst3::SpeakerArrangement kLeft = vst3::speaker::kSpeakerL;
  struct Case {
    const char* name;
    std::vector<vst3::SpeakerArrangement> in, out;
    vst3::tresult result;
  };
  const Case cases[] = {
      {"mono in, mono out", {kMono}, {kMono}, vst3::kResultOk},
      {"one speaker given as left", {kLeft}, {kLeft}, vst3::kResultOk},
      {"stereo", {kStereo}, {kStereo}, vst3::kResultFalse},
      {"mono in, stereo out", {kMono}, {kStereo}, vst3::kResultFalse},
      {"no input arrangement", {}, {kMono}, vst3::kResultFalse},
      {"two input arrangements", {kMono, kMono}, {kMono}, vst3::kResultFalse},
      {"two output arrangements", {kMono}, {kMono, kMono}, vst3::kResultFalse},
  };
  for (const Case& c : cases) {
    Instance plugin = initialized_instance();
    // The call takes writable pointers and the cases are const, so it is given copies.
    auto in = c.in;
    auto out = c.out;
    // An empty input list is passed as a null pointer with count 0, so the call must look at the
    // count before it reads the array.
    EXPECT_EQ(plugin->setBusArrangements(in.empty() ? nullptr : in.data(),
                                         static_cast<vst3::int32>(in.size()), out.data(),
                                         static_cast<vst3::int32>(out.size())),
              c.result)
        << c.name;
    vst3::SpeakerArrangement arrangement = 0;
    ASSERT_EQ(plugin->getBusArrangement(vst3::kInput, 0, arrangement), vst3::kResultOk);
    // The buses keep reporting mono even after the left speaker was accepted, because acceptance
    // does not store the host's arrangement.
    EXPECT_EQ(arrangement, kMono) << c.name << ": buses stay mono";
  }
}

// A refused set-up must stop before it stores or resets anything. The values below are those of an
// instance that was never set up: 44100 Hz and a block size of 0.
TEST(Setup, BadSetupsAreRefusedAndChangeNothing) {
  const double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    vst3::ProcessSetup setup;
  };
  const Case cases[] = {
      {"zero rate", fake::setup_for(vst3::kSample32, 0.0, 512)},
      {"negative rate", fake::setup_for(vst3::kSample32, -48000.0, 512)},
      {"NaN rate", fake::setup_for(vst3::kSample64, kNaN, 512)},
      {"infinite rate", fake::setup_for(vst3::kSample64, kInf, 512)},
      {"unknown sample size", fake::setup_for(2, 48000.0, 512)},
      {"no block size", fake::setup_for(vst3::kSample32, 48000.0, 0)},
  };
  for (const Case& c : cases) {
    Instance plugin = initialized_instance();
    // An accepted set-up switches bypass off, so bypass that is still on proves that the refused
    // one went no further.
    plugin->set_bypassed(true);
    vst3::ProcessSetup setup = c.setup;
    EXPECT_EQ(plugin->setupProcessing(setup), vst3::kResultFalse) << c.name;
    EXPECT_EQ(plugin->sample_rate(), 44100.0) << c.name;
    EXPECT_EQ(plugin->max_block_size(), 0) << c.name;
    EXPECT_EQ(plugin->resets, 0) << c.name;
    EXPECT_TRUE(plugin->bypassed()) << c.name;
  }
}

TEST(Setup, GoodSetupStoresRateAndBlockThenResets) {
  Instance plugin = initialized_instance();
  plugin->set_bypassed(true);
  // The fractional rate would show if the sample rate were rounded or stored as an integer on the
  // way.
  vst3::ProcessSetup setup = fake::setup_for(vst3::kSample64, 48000.5, 256);
  ASSERT_EQ(plugin->setupProcessing(setup), vst3::kResultOk);
  EXPECT_EQ(plugin->sample_rate(), 48000.5);
  EXPECT_EQ(plugin->max_block_size(), 256);
  // One reset for each accepted set-up. Bypass, switched on above, is off afterwards.
  EXPECT_EQ(plugin->resets, 1);
  EXPECT_FALSE(plugin->bypassed());
  EXPECT_EQ(plugin->canProcessSampleSize(vst3::kSample32), vst3::kResultOk);
  EXPECT_EQ(plugin->canProcessSampleSize(vst3::kSample64), vst3::kResultOk);
  EXPECT_EQ(plugin->canProcessSampleSize(2), vst3::kResultFalse);
  EXPECT_EQ(plugin->getLatencySamples(), 0u);
  EXPECT_EQ(plugin->getTailSamples(), 0u);
}

// The plug-in's activation step (where it may wait for its background work)
// comes after every set-up and every switch-on.
TEST(Setup, SetupAndSetActiveRunTheActivationStep) {
  Instance plugin = initialized_instance();
  vst3::ProcessSetup setup = fake::setup_for(vst3::kSample64, 48000.0, 256);
  ASSERT_EQ(plugin->setupProcessing(setup), vst3::kResultOk);
  EXPECT_EQ(plugin->activations, 1);
  // The activation step counted one reset when it ran, so the reset came first and the step works
  // with the new rate and block size.
  EXPECT_EQ(plugin->resets_at_activation, 1);
  EXPECT_EQ(plugin->setActive(true), vst3::kResultOk);
  EXPECT_EQ(plugin->activations, 2);
  EXPECT_EQ(plugin->setActive(false), vst3::kResultOk);
  // Switching off runs only the deactivation step, so the count of activations stays at 2.
  EXPECT_EQ(plugin->activations, 2);
  EXPECT_EQ(plugin->deactivations, 1);
}

// createView returns null while no editor is attached, for a null name, and for an editor that
// does not draw. A host therefore has to check the result each time.
TEST(Editor, NoViewUntilTheEditorExists) {
  Instance plugin = initialized_instance();
  EXPECT_EQ(plugin->createView("editor"), nullptr);
  EXPECT_EQ(plugin->createView(nullptr), nullptr);
  plugin->attach_editor();
  // An editor that does not draw gets no view either.
  EXPECT_EQ(plugin->createView("editor"), nullptr);
#if defined(_WIN32)
  // The accepted window type depends on the platform: each build takes its own type and refuses
  // the other's.
  EXPECT_TRUE(OvrinPlug::IPlugVST3::is_editor_platform_type("HWND"));
  EXPECT_FALSE(OvrinPlug::IPlugVST3::is_editor_platform_type("X11EmbedWindowID"));
#else
  EXPECT_TRUE(OvrinPlug::IPlugVST3::is_editor_platform_type("X11EmbedWindowID"));
  EXPECT_FALSE(OvrinPlug::IPlugVST3::is_editor_platform_type("HWND"));
#endif
}

TEST(Editor, EditsAreStoredSentToTheHostAndApplied) {
  Instance plugin = initialized_instance();
  fake::ComponentHandler handler;
  ASSERT_EQ(plugin->setComponentHandler(&handler), vst3::kResultOk);
  // One reference is the test's own and one belongs to the plug-in, which must hold the handler
  // for as long as it may call it. Setting a null handler at the end gives it back.
  EXPECT_EQ(handler.references, 2);
  plugin->applied.clear();

  // The edit runs like a mouse gesture: begin, any number of changes, end. The host needs the
  // begin and end calls to group the changes into one step.
  plugin->begin_edit(fake::kGain);
  plugin->edit_parameter(fake::kGain, 0.25);
  plugin->edit_parameter(fake::kGain, 1.5);   // clamped
  plugin->edit_parameter(fake::kGain, kNaN);  // ignored
  plugin->edit_parameter(9, 0.5);             // no such parameter
  plugin->end_edit(fake::kGain);
  // The host receives the clamped normalised value, 1 and not 1.5. The NaN and the index 9 leave
  // no trace in the list.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin 0", "perform 0 0.250000",
                                                     "perform 0 1.000000", "end 0"}));
  EXPECT_EQ(plugin->parameter_value(fake::kGain), 2.0);
  // Two accepted edits give two calls of apply_parameter at once, unlike setParamNormalized, which
  // only stores the value until the next block.
  EXPECT_EQ(plugin->applied, (std::vector<int>{0, 0}));

  ASSERT_EQ(plugin->setComponentHandler(nullptr), vst3::kResultOk);
  EXPECT_EQ(handler.references, 1);
}

// An exception must not cross the interface into the host, so it becomes kInternalError. The mutex
// has to be released on that path too, or the next call that locks it would wait for ever.
TEST(Exceptions, HookFailuresBecomeInternalErrorsAndFreeTheMutex) {
  // `arm` makes one hook of the fake throw and `call` runs the host call that reaches it. Both are
  // plain function pointers, so the lambdas below cannot capture anything.
  struct Case {
    const char* name;
    void (*arm)(fake::FakePlugin&);
    vst3::tresult (*call)(fake::FakePlugin&);
  };
  const Case cases[] = {
      {"handle_reset in setupProcessing", [](fake::FakePlugin& p) { p.throw_in_reset = true; },
       [](fake::FakePlugin& p) {
         vst3::ProcessSetup s = fake::setup_for(vst3::kSample32, 48000.0, 64);
         return p.setupProcessing(s);
       }},
      {"apply_parameter in initialize", [](fake::FakePlugin& p) { p.throw_in_apply = 1; },
       [](fake::FakePlugin& p) { return p.initialize(nullptr); }},
      {"apply_parameter in setState", [](fake::FakePlugin& p) { p.throw_in_apply = 2; },
       [](fake::FakePlugin& p) {
         // 28 zero bytes form a complete record, 24 for the values and 4 for the flag. A shorter
         // one would be refused before apply_parameter could throw.
         fake::MemoryStream stream(std::vector<std::uint8_t>(28, 0));
         return p.setState(&stream);
       }},
  };
  for (const Case& c : cases) {
    Instance plugin = make_instance();
    // The hook is armed on an instance that has not been initialised, because in one of the cases
    // initialize is itself the call that has to fail.
    c.arm(*plugin);
    EXPECT_EQ(c.call(*plugin), vst3::kInternalError) << c.name;
    bool free = false;
    // The lock is tried from another thread: for the thread that may still hold it, try_lock is
    // undefined on a plain mutex and succeeds on a recursive one. The join comes before `free` is
    // read, so the two threads do not race on it.
    std::thread([&] {
      free = plugin->mutex().try_lock();
      if (free) plugin->mutex().unlock();
    }).join();
    EXPECT_TRUE(free) << c.name;
  }
}

}  // namespace
