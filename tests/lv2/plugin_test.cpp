// The LV2 bundle through lilv, as an LV2 host loads it: its description against
// the parameter table, the saved record as a state property, the ports and the
// enabled switch, and the real-time rules of run().
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AllocationCounter.h"
#include "Lv2Fixture.h"
#include "framework/lv2/LV2Manifest.h"
#include "plugin/CompressorParameters.h"
#include "support/Version.h"

namespace {

using namespace OvrinTest;
using Ovrin::kFactoryPresets;
using Ovrin::kParameterCount;
using Ovrin::kParameterDeclarations;

// The plug-in keeps its whole state under this one property. The helpers below turn the URI into
// an id with the instance's own map, because a URID means something only in the map that issued
// it.
std::string state_key() { return std::string(OVRIN_PLUGIN_URI) + "#record"; }

// Gives the value the plug-in is expected to use for a raw setting, held to the table's range for
// that parameter in double precision. An attack (index 1) of 250 becomes 100, for example.
double clamp_to(int index, double v) {
  const auto& p = kParameterDeclarations[static_cast<std::size_t>(index)];
  return std::clamp(v, p.min, p.max);
}

// Reads the parameters back as consecutive 8-byte doubles in table order, so value i sits at byte
// 8 * i. There is no size check: the record must hold at least 8 * kParameterCount bytes. Copying
// with memcpy avoids reading a double from an address that may not be aligned for one.
std::vector<double> record_values(const std::vector<std::uint8_t>& record) {
  std::vector<double> values(kParameterCount);
  for (int i = 0; i < kParameterCount; ++i)
    std::memcpy(&values[static_cast<std::size_t>(i)], record.data() + 8 * i, 8);
  return values;
}

// The bypass flag follows the ten doubles, at byte 10 * 8 = 80, and fills four bytes, so the
// record must be 84 bytes long. Its sense is the reverse of the enabled port: 1 means bypassed.
std::int32_t record_flag(const std::vector<std::uint8_t>& record) {
  std::int32_t flag = 0;
  std::memcpy(&flag, record.data() + 80, 4);
  return flag;
}

// Writes the layout that record_values() and record_flag() read, in the machine's own byte order.
// Neither values nor flag are checked or clamped, so tests can build records that are out of
// range; `values` needs at least kParameterCount entries.
std::vector<std::uint8_t> make_record(const std::vector<double>& values, std::int32_t flag) {
  std::vector<std::uint8_t> record(84);
  for (int i = 0; i < kParameterCount; ++i)
    std::memcpy(record.data() + 8 * i, &values[static_cast<std::size_t>(i)], 8);
  std::memcpy(record.data() + 80, &flag, 4);
  return record;
}

// The record the instance saves now.
std::vector<std::uint8_t> saved_record(Lv2Instance& plugin) {
  StateStore store;
  EXPECT_EQ(plugin.state()->save(plugin.handle(), &StateStore::store, &store, 0, nullptr),
            LV2_STATE_SUCCESS);
  const auto found = store.properties.find(plugin.map().id(state_key()));
  // A missing property gives an empty record. The EXPECT above does not stop the test, so a failed
  // save also ends up here or returns whatever was stored.
  if (found == store.properties.end()) return {};
  return found->second.value;
}

// Offers the record to the plug-in through the retrieve callback, as a host does when it loads a
// session. The status goes back unchecked because several tests expect a refusal, and `type` lets
// a test label good bytes with the wrong type.
LV2_State_Status restore_record(Lv2Instance& plugin, const std::vector<std::uint8_t>& record,
                                const char* type = LV2_ATOM__Chunk) {
  StateStore store;
  store.properties[plugin.map().id(state_key())] = {record, plugin.map().id(type),
                                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
  return plugin.state()->restore(plugin.handle(), &StateStore::retrieve, &store, 0, nullptr);
}

// `start` shifts the phase, so a second block can continue the sine where the first stopped: with
// start 512 the first sample is 0.8 * sin(25.6).
void fill_signal(std::vector<float>& buffer, std::size_t start = 0) {
  for (std::size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = 0.8f * static_cast<float>(std::sin(0.05 * static_cast<double>(start + i)));
}

// Parameter i must be port i. The other tests rely on this when they set a control by its
// parameter index, and so does the preset test when it turns a port index back into a parameter.
TEST(Lv2Description, PortsFollowTheParameterTable) {
  const LilvPlugin* plugin = Lv2World::get().plugin();
  ASSERT_NE(plugin, nullptr) << "bundle not found on " << OVRIN_LV2_PATH;
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kPortCount);
  LilvWorld* world = Lv2World::get().world();
  Node unit(lilv_new_uri(world, LV2_UNITS__unit));
  Node logarithmic(lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-props#logarithmic"));
  Node integer(lilv_new_uri(world, LV2_CORE__integer));
  Node enumeration(lilv_new_uri(world, LV2_CORE__enumeration));
  Node control(lilv_new_uri(world, LV2_CORE__ControlPort));
  Node input(lilv_new_uri(world, LV2_CORE__InputPort));

  // Lilv writes one entry for every port of the plug-in, not just for the parameters, so the
  // arrays need kPortCount entries. The checks of the enabled switch and the meter below read the
  // later ones.
  std::vector<float> mins(kPortCount), maxs(kPortCount), defaults(kPortCount);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
  for (int i = 0; i < kParameterCount; ++i) {
    const auto& p = kParameterDeclarations[static_cast<std::size_t>(i)];
    SCOPED_TRACE(p.name);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<std::uint32_t>(i));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, control.node));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, input.node));
    Node name(lilv_port_get_name(plugin, port));
    EXPECT_STREQ(lilv_node_as_string(name.node), p.name);
    // The table holds doubles and lilv reports floats, so the table's side is narrowed first; a
    // limit such as 0.2 has no exact float and would otherwise compare unequal.
    EXPECT_EQ(mins[static_cast<std::size_t>(i)], static_cast<float>(p.min));
    EXPECT_EQ(maxs[static_cast<std::size_t>(i)], static_cast<float>(p.max));
    // A host's reset lands where every new instance starts, in both formats:
    // on the first factory preset, as it takes effect.
    EXPECT_EQ(
        defaults[static_cast<std::size_t>(i)],
        static_cast<float>(clamp_to(i, kFactoryPresets[0].values[static_cast<std::size_t>(i)])));
    // The knob shapes are power laws, which no port property describes; none
    // of the values is an integer or a choice.
    EXPECT_FALSE(lilv_port_has_property(plugin, port, logarithmic.node));
    EXPECT_FALSE(lilv_port_has_property(plugin, port, integer.node));
    EXPECT_FALSE(lilv_port_has_property(plugin, port, enumeration.node));
    LilvNodes* units = lilv_port_get_value(plugin, port, unit.node);
    const std::string label = p.label;
    // A label of "-" stands for a parameter without a unit, and its port must then declare none at
    // all.
    if (label == "-") {
      EXPECT_EQ(lilv_nodes_size(units), 0u);
    } else {
      ASSERT_EQ(lilv_nodes_size(units), 1u);
      // Every label other than "ms" is taken as decibels, so a parameter with a third unit needs
      // its own case here.
      const std::string expected = label == "ms" ? LV2_UNITS__ms : LV2_UNITS__db;
      EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(units)), expected);
    }
    lilv_nodes_free(units);
  }

  Node designation(lilv_new_uri(world, LV2_CORE__designation));
  Node enabled(lilv_new_uri(world, LV2_CORE__enabled));
  Node free_wheeling(lilv_new_uri(world, LV2_CORE__freeWheeling));
  // Looked up by designation rather than by index, as a host finds the switch. The index is
  // compared afterwards because the tests write to kEnabledPort directly.
  const LilvPort* enabled_port =
      lilv_plugin_get_port_by_designation(plugin, input.node, enabled.node);
  ASSERT_NE(enabled_port, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, enabled_port), kEnabledPort);
  EXPECT_EQ(defaults[kEnabledPort], 1.0f);  // enabled: processing
  const LilvPort* wheel_port =
      lilv_plugin_get_port_by_designation(plugin, input.node, free_wheeling.node);
  ASSERT_NE(wheel_port, nullptr);
  EXPECT_EQ(lilv_port_get_index(plugin, wheel_port), kFreeWheelingPort);
  Node audio(lilv_new_uri(world, LV2_CORE__AudioPort));
  // The null ends lilv's variable list of port classes. The two audio ports are the input and the
  // output.
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio.node, nullptr), 2u);

  // The meter, after every port of the released layout.
  Node output(lilv_new_uri(world, LV2_CORE__OutputPort));
  const LilvPort* meter = lilv_plugin_get_port_by_index(plugin, kGainReductionPort);
  EXPECT_TRUE(lilv_port_is_a(plugin, meter, control.node));
  EXPECT_TRUE(lilv_port_is_a(plugin, meter, output.node));
  EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, meter)), "gain_reduction");
  LilvNodes* meter_units = lilv_port_get_value(plugin, meter, unit.node);
  ASSERT_EQ(lilv_nodes_size(meter_units), 1u);
  EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(meter_units)), LV2_UNITS__db);
  lilv_nodes_free(meter_units);
  EXPECT_EQ(mins[kGainReductionPort], 0.0f);
  EXPECT_EQ(maxs[kGainReductionPort], static_cast<float>(Ovrin::kGainReductionCeilingDb));
}

// Hosts and lv2lint read the version, licence and maintainer from the
// description; the version is the project's, in LV2's numbering.
TEST(Lv2Description, ReleaseVersionLicenceAndMaintainer) {
  const LilvPlugin* plugin = Lv2World::get().plugin();
  ASSERT_NE(plugin, nullptr) << "bundle not found on " << OVRIN_LV2_PATH;
  LilvWorld* world = Lv2World::get().world();
  // Returns the text of a property only if the plug-in has exactly one value for it. A missing or
  // repeated value gives an empty string, which then fails the comparison with the expected text.
  auto single = [&](const char* predicate) {
    Node p(lilv_new_uri(world, predicate));
    LilvNodes* values = lilv_plugin_get_value(plugin, p.node);
    std::string text;
    if (lilv_nodes_size(values) == 1) text = lilv_node_as_string(lilv_nodes_get_first(values));
    lilv_nodes_free(values);
    return text;
  };
  const OvrinPlug::LV2Version expected = OvrinPlug::lv2_version(OVRIN_VERSION);
  EXPECT_EQ(single(LV2_CORE__minorVersion), std::to_string(expected.minor));
  EXPECT_EQ(single(LV2_CORE__microVersion), std::to_string(expected.micro));
  EXPECT_EQ(single("http://usefulinc.com/ns/doap#license"), "https://opensource.org/licenses/MIT");
  Node name(lilv_plugin_get_author_name(plugin));
  Node email(lilv_plugin_get_author_email(plugin));
  Node homepage(lilv_plugin_get_author_homepage(plugin));
  ASSERT_NE(name.node, nullptr);
  ASSERT_NE(email.node, nullptr);
  ASSERT_NE(homepage.node, nullptr);
  EXPECT_STREQ(lilv_node_as_string(name.node), "Velmor");
  EXPECT_STREQ(lilv_node_as_uri(email.node), "mailto:support@velmor.audio");
  EXPECT_STREQ(lilv_node_as_uri(homepage.node), "https://velmor.audio");
}

// LV2 reads an odd minor version, or 0, as a development build: every release
// must map to an even, non-zero one, and later releases to larger versions.
TEST(Lv2Description, ReleasesMapToEvenMinorVersionsInOrder) {
  // The list must stay in ascending order, since each entry is compared with the one before. The
  // step from 1.9.3 to 1.10.0 matters because a comparison as text would put them the other way
  // round.
  const char* releases[] = {"0.1.0", "0.1.7", "0.2.0",  "1.0.0", "1.0.1",
                            "1.1.0", "1.9.3", "1.10.0", "2.0.0", "12.499.9"};
  OvrinPlug::LV2Version previous{};
  for (const char* release : releases) {
    SCOPED_TRACE(release);
    const OvrinPlug::LV2Version v = OvrinPlug::lv2_version(release);
    // Needed beside the parity check, as 0 is even too.
    EXPECT_GT(v.minor, 0);
    EXPECT_EQ(v.minor % 2, 0);
    // The minor version decides and the micro version breaks ties, so two releases that map to the
    // same pair fail as well.
    EXPECT_TRUE(v.minor > previous.minor ||
                (v.minor == previous.minor && v.micro > previous.micro));
    previous = v;
  }
}

// Hosts and checkers take the UI's features from its description: every
// interface the UI answers must be listed as a feature it may use, and it must
// not promise to show itself, which it cannot do without the host's window.
TEST(Lv2Description, TheUiListsWhatItAnswers) {
  const LilvPlugin* plugin = Lv2World::get().plugin();
  ASSERT_NE(plugin, nullptr);
  LilvWorld* world = Lv2World::get().world();
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  // The URI node belongs to the UI collection, so `uis` has to stay alive until the last query
  // below and is freed at the end of the test.
  const LilvNode* ui = lilv_ui_get_uri(lilv_uis_get(uis, lilv_uis_begin(uis)));
  // Collects every object of the triples (UI, predicate, anything); the null is the wildcard. The
  // URIs are copied into strings, so the result outlives the nodes freed here.
  const auto objects = [&](const char* predicate) {
    Node p(lilv_new_uri(world, predicate));
    LilvNodes* nodes = lilv_world_find_nodes(world, ui, p.node, nullptr);
    std::vector<std::string> out;
    LILV_FOREACH(nodes, it, nodes) out.emplace_back(lilv_node_as_uri(lilv_nodes_get(nodes, it)));
    lilv_nodes_free(nodes);
    return out;
  };
  const auto has = [](const std::vector<std::string>& list, const char* uri) {
    return std::find(list.begin(), list.end(), uri) != list.end();
  };
  const auto extensions = objects(LV2_CORE__extensionData);
  const auto optional = objects(LV2_CORE__optionalFeature);
  const auto required = objects(LV2_CORE__requiredFeature);
  EXPECT_TRUE(has(extensions, LV2_UI__idleInterface));
  EXPECT_FALSE(has(extensions, LV2_UI__showInterface));
  for (const std::string& extension : extensions)
    EXPECT_TRUE(has(optional, extension.c_str()) || has(required, extension.c_str())) << extension;
  EXPECT_TRUE(has(required, LV2_UI__parent));
  lilv_uis_free(uis);
}

// Follows a host's path to each preset: find it through the plug-in, load its data, match its
// label to the table, then restore it and compare each port value with the table's clamped one.
TEST(Lv2Description, FactoryPresetsCarryTheValuesTheyApply) {
  const LilvPlugin* plugin = Lv2World::get().plugin();
  ASSERT_NE(plugin, nullptr);
  LilvWorld* world = Lv2World::get().world();
  Node preset_class(lilv_new_uri(world, LV2_PRESETS__Preset));
  Node label(lilv_new_uri(world, LILV_NS_RDFS "label"));
  LilvNodes* presets = lilv_plugin_get_related(plugin, preset_class.node);
  ASSERT_EQ(lilv_nodes_size(presets), kFactoryPresets.size());
  UridMap map;
  int found = 0;
  LILV_FOREACH(nodes, it, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, it);
    // Until this call the world knows the preset only from the bundle's manifest; its label and
    // port values can be read once its own data is loaded.
    lilv_world_load_resource(world, preset);
    LilvNodes* labels = lilv_world_find_nodes(world, preset, label.node, nullptr);
    ASSERT_EQ(lilv_nodes_size(labels), 1u);
    const std::string name = lilv_node_as_string(lilv_nodes_get_first(labels));
    lilv_nodes_free(labels);
    const auto factory = std::find_if(kFactoryPresets.begin(), kFactoryPresets.end(),
                                      [&](const auto& f) { return name == f.name; });
    ASSERT_NE(factory, kFactoryPresets.end()) << name;
    ++found;
    LilvState* state =
        lilv_state_new_from_world(world, static_cast<LV2_URID_Map*>(map.feature()->data), preset);
    ASSERT_NE(state, nullptr);
    // Presets consist of port values alone and carry no state property, so no saved record
    // competes with them.
    EXPECT_EQ(lilv_state_get_num_properties(state), 0u);
    // Lilv takes a plain C function pointer, so the lambda below can capture nothing. Everything
    // it needs travels through the void pointer in this struct, which also carries the count back.
    struct Seen {
      const Ovrin::FactoryPreset* preset;
      const LilvPlugin* plugin;
      LilvWorld* world;
      int values = 0;
    } seen{&*factory, plugin, world};
    // With a null instance lilv touches no plug-in and just reports each stored port value to the
    // callback.
    lilv_state_restore(
        state, nullptr,
        [](const char* symbol, void* data, const void* value, std::uint32_t size, std::uint32_t) {
          auto& s = *static_cast<Seen*>(data);
          ASSERT_EQ(size, sizeof(float));
          Node node(lilv_new_string(s.world, symbol));
          const LilvPort* port = lilv_plugin_get_port_by_symbol(s.plugin, node.node);
          ASSERT_NE(port, nullptr) << symbol;
          // Presets name ports by symbol, the table goes by index. Parameters come first, so an
          // index of kParameterCount or more would mean that the preset sets some other port, such
          // as the enabled switch.
          const auto i = static_cast<int>(lilv_port_get_index(s.plugin, port));
          ASSERT_LT(i, kParameterCount) << symbol;
          // "Softness" 0.1 is stored above its range and takes effect as 0.
          EXPECT_EQ(*static_cast<const float*>(value),
                    static_cast<float>(clamp_to(i, s.preset->values[static_cast<std::size_t>(i)])))
              << symbol;
          ++s.values;
        },
        &seen, 0, nullptr);
    // An ASSERT inside the callback leaves only the callback, and a parameter absent from the
    // preset never reaches it; in both cases the count falls short here.
    EXPECT_EQ(seen.values, kParameterCount);
    lilv_state_free(state);
  }
  // A fixed number, so adding or removing a factory preset means changing this line too.
  EXPECT_EQ(found, 2);
  lilv_nodes_free(presets);
}

TEST(Lv2Instance, RefusesARateThatIsNotPositive) {
  // Without the bundle every instance would fail, and the test would pass for the wrong reason.
  ASSERT_NE(Lv2World::get().plugin(), nullptr);
  // NaN is a case of its own because every ordered comparison with it is false: a check written as
  // rate <= 0 would let it through.
  for (const double rate : {0.0, -44100.0, std::nan("")}) {
    Lv2Instance plugin(rate);
    EXPECT_FALSE(plugin.ok()) << rate;
  }
}

TEST(Lv2State, SavesTheRecordAsOneChunkProperty) {
  Lv2Instance plugin;
  ASSERT_TRUE(plugin.ok());
  const float settings[] = {25.0f, 25.75f, 7.1875f, -20.0f, 26.125f,
                            -3.0f, 0.25f,  0.2f,    10.0f,  0.75f};
  // The plug-in reads its control ports in run(), so the settings must be written before the run
  // and the state saved after it.
  for (std::uint32_t i = 0; i < 10; ++i) plugin.control(i) = settings[i];
  plugin.run();

  StateStore store;
  ASSERT_EQ(plugin.state()->save(plugin.handle(), &StateStore::store, &store, 0, nullptr),
            LV2_STATE_SUCCESS);
  ASSERT_EQ(store.properties.size(), 1u);
  const StoredProperty& record = store.properties.begin()->second;
  EXPECT_EQ(store.properties.begin()->first, plugin.map().id(state_key()));
  EXPECT_EQ(record.type, plugin.map().id(LV2_ATOM__Chunk));
  EXPECT_EQ(record.flags, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  ASSERT_EQ(record.value.size(), 84u);
  const auto values = record_values(record.value);
  for (int i = 0; i < kParameterCount; ++i)  // 0.2f lies above the maximum 0.2
    EXPECT_EQ(values[static_cast<std::size_t>(i)], clamp_to(i, settings[i])) << i;
  // The enabled port was left at its default of 1, which the record stores as bypass 0.
  EXPECT_EQ(record_flag(record.value), 0);

  plugin.control(kEnabledPort) = 0.0f;  // disabled: the record says bypassed
  plugin.run();
  EXPECT_EQ(record_flag(saved_record(plugin)), 1);
}

// Each case starts from a new instance that is already bypassed. A flag of 0 afterwards shows that
// the restore switched it off, while a refused record must leave both the values and the flag 1 as
// they were.
TEST(Lv2State, RestoreTakesTheRecordAsTheVst3LayerDoes) {
  const std::vector<double> base{10.0, 10.0, 10.0, -6.0, 4.0, -1.0, 0.1, 0.05, 3.0, 0.9};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> record;
    LV2_State_Status status;
    std::vector<double> expected;  // empty: the values before
    std::int32_t expected_flag;    // of an instance restored while bypassed
  };
  std::vector<double> over_range = base;
  over_range[1] = 250.0;
  std::vector<double> attack_at_max = base;
  attack_at_max[1] = 100.0;
  const std::vector<std::uint8_t> full = make_record(base, 0);
  // Takes the first `size` bytes of a full record. 80 bytes hold all ten values and no flag, 40
  // hold exactly five values, and 43 end three bytes into the sixth.
  const auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(size));
  };
  std::vector<std::uint8_t> long_record = make_record(base, 1);
  // Adds 16 bytes of filler after the 84 that count.
  long_record.resize(100, 0xAB);
  std::vector<std::uint8_t> flag_cut_to_one_byte = make_record(base, 1);
  // Keeps the values and one byte of the flag. On a little-endian machine that byte is the 1.
  flag_cut_to_one_byte.resize(81);
  const std::vector<Case> cases{
      {"a value above its range loads as the maximum; flag 2 is on", make_record(over_range, 2),
       LV2_STATE_SUCCESS, attack_at_max, 1},
      {"bytes after the record are ignored", long_record, LV2_STATE_SUCCESS, base, 1},
      {"the values without the flag switch bypass off", cut(80), LV2_STATE_SUCCESS, base, 0},
      {"a flag cut to its first byte reads that byte", flag_cut_to_one_byte, LV2_STATE_SUCCESS,
       base, 1},
      {"a record ending inside a value is refused", cut(43), LV2_STATE_ERR_BAD_TYPE, {}, 1},
      {"a record of whole values but not all of them is refused",
       cut(40),
       LV2_STATE_ERR_BAD_TYPE,
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lv2Instance plugin;
    ASSERT_TRUE(plugin.ok());
    plugin.control(kEnabledPort) = 0.0f;  // bypassed
    plugin.run();
    // Taken after the run, so it holds the values that came from the ports; refused records are
    // compared with these.
    const auto before = record_values(saved_record(plugin));
    ASSERT_EQ(restore_record(plugin, c.record), c.status);
    // Saved with no run() in between: a restored record must show up in the next save at once,
    // even if the host has not processed audio since.
    const auto after = saved_record(plugin);
    EXPECT_EQ(record_values(after), c.expected.empty() ? before : c.expected);
    EXPECT_EQ(record_flag(after), c.expected_flag);
  }
}

TEST(Lv2State, RestoreRefusesWhatIsNotTheRecord) {
  Lv2Instance plugin;
  ASSERT_TRUE(plugin.ok());
  plugin.run();
  const auto before = saved_record(plugin);
  StateStore empty;
  EXPECT_EQ(plugin.state()->restore(plugin.handle(), &StateStore::retrieve, &empty, 0, nullptr),
            LV2_STATE_ERR_NO_PROPERTY);
  // The bytes form a valid record and only the type is wrong. Its flag of 1 differs from the
  // instance's 0, so a record taken in spite of the error would show in the comparison below.
  EXPECT_EQ(restore_record(plugin, make_record(std::vector<double>(10, 1.0), 1), LV2_ATOM__String),
            LV2_STATE_ERR_BAD_TYPE);
  EXPECT_EQ(saved_record(plugin), before);
}

// Ports and record can disagree after a restore. Port 3 still reads -20 while the record says -30,
// and the record wins until the port itself changes.
TEST(Lv2Ports, ARestoredRecordHoldsUntilTheHostMovesAPort) {
  Lv2Instance plugin;
  ASSERT_TRUE(plugin.ok());
  plugin.control(3) = -20.0f;
  plugin.run();
  std::vector<double> values = record_values(saved_record(plugin));
  values[3] = -30.0;
  values[8] = 6.0;
  ASSERT_EQ(restore_record(plugin, make_record(values, 0)), LV2_STATE_SUCCESS);
  plugin.run();  // the ports did not change: the record stays in force
  EXPECT_EQ(record_values(saved_record(plugin)), values);
  plugin.control(3) = -10.0f;
  plugin.run();
  // Only the port that moved takes over, from -30 to -10. Parameter 8 keeps the restored 6.0,
  // because its port has not changed since the first run.
  values[3] = -10.0;
  EXPECT_EQ(record_values(saved_record(plugin)), values);
}

TEST(Lv2Ports, DisabledPassesTheInputThroughAlsoInPlace) {
  Lv2Instance plugin;
  ASSERT_TRUE(plugin.ok());
  plugin.control(3) = -30.0f;  // compress hard
  plugin.control(8) = 12.0f;
  fill_signal(plugin.input());
  plugin.run();
  // Shows that these settings do alter the signal; without it the equality checks below would
  // prove nothing.
  EXPECT_NE(plugin.output(), plugin.input());

  plugin.control(kEnabledPort) = 0.0f;
  fill_signal(plugin.input(), 512);
  plugin.run();
  // Exact equality from the first disabled block on, so the switch leaves no tail of processed
  // samples.
  EXPECT_EQ(plugin.output(), plugin.input());

  std::vector<float> shared(300);
  fill_signal(shared);
  // Input and output share one buffer and the run writes over it, so the comparison needs a copy
  // taken before.
  const std::vector<float> original = shared;
  plugin.connect_audio(shared.data(), shared.data());
  plugin.run(300);
  EXPECT_EQ(shared, original);

  plugin.control(kEnabledPort) = 1.0f;
  plugin.run(300);
  EXPECT_NE(shared, original);
}

TEST(Lv2Run, LongBlocksGoThroughInSlicesWithTheSameSamples) {
  // That is 12388 frames. One instance takes them in a single run, the other in twelve blocks of
  // 1000 and one of 388. The multiples of 4096 never fall on a multiple of 1000, so the two are
  // cut at different places.
  constexpr std::uint32_t kFrames = 3 * 4096 + 100;  // beyond the default slice
  Lv2Instance whole(48000.0, kFrames);
  Lv2Instance pieces(48000.0, kFrames);
  ASSERT_TRUE(whole.ok() && pieces.ok());
  for (Lv2Instance* p : {&whole, &pieces}) {
    p->control(3) = -25.0f;
    p->control(6) = 0.3f;
    p->control(kFreeWheelingPort) = 1.0f;  // offline: both wait for the curve's table
    fill_signal(p->input());
  }
  whole.run();
  for (std::uint32_t at = 0; at < kFrames; at += 1000) {
    const std::uint32_t n = std::min(1000u, kFrames - at);
    // The audio ports point at the start of the current block, so they must be connected again
    // before each run.
    pieces.connect_audio(pieces.input().data() + at, pieces.output().data() + at);
    pieces.run(n);
  }
  EXPECT_EQ(whole.output(), pieces.output());
}

TEST(Lv2Run, AllocatesNothingWhileControlsMove) {
  Lv2Instance plugin;
  ASSERT_TRUE(plugin.ok());
  fill_signal(plugin.input());
  plugin.run();
  // This run without frames and the full one before it come ahead of the counter, so whatever a
  // first run sets up is not counted.
  plugin.run(0);
  const ThreadAllocations allocations;
  for (int block = 0; block < 64; ++block) {
    for (std::uint32_t i = 0; i < 10; ++i) {
      const auto& p = kParameterDeclarations[i];
      // n stays between 0 and 1, so each control sweeps its whole range without leaving it; adding
      // i gives every control its own phase. In block 0, control 0 starts at n = 0.5, the middle
      // of its range.
      const double n = 0.5 + 0.5 * std::sin(0.3 * block + i);
      plugin.control(i) = static_cast<float>(p.min + n * (p.max - p.min));
    }
    // Disables the plug-in for single blocks (3, 10, 17 and so on up to 59), so switching off and
    // back on is counted too.
    plugin.control(kEnabledPort) = block % 7 == 3 ? 0.0f : 1.0f;
    plugin.run();
  }
  EXPECT_EQ(allocations.count(), 0);
}

}  // namespace

// Activation takes the controls the host set before it and makes their curve
// table ready: a host that runs the plug-in live (without free-wheeling, as
// some hosts render) gets the samples of an offline run from the first block
// on, the same in every run.
TEST(Lv2Run, LiveRunsFromActivationEqualTheOfflineRun) {
  constexpr std::uint32_t kFrames = 8192;  // longer than the span after a change
  // Pairs of port index and value, handed to the constructor so that they are in place before
  // activation. Setting them through control() afterwards would test a change while running
  // instead.
  const std::vector<std::pair<std::uint32_t, float>> set = {
      {3, -20.0f}, {4, 26.125f}, {5, -3.0f}, {6, 0.25f}, {7, 0.2f}};
  Lv2Instance offline(48000.0, kFrames, set);
  Lv2Instance live_a(48000.0, kFrames, set);
  Lv2Instance live_b(48000.0, kFrames, set);
  ASSERT_TRUE(offline.ok() && live_a.ok() && live_b.ok());
  // Only this instance is told that it runs offline. The two live ones get no such hint, and
  // comparing both with it would show a result that depends on timing.
  offline.control(kFreeWheelingPort) = 1.0f;
  for (Lv2Instance* p : {&offline, &live_a, &live_b}) {
    fill_signal(p->input());
    // 8192 is a multiple of 256, so the 32 blocks cover the buffer exactly and no shorter last
    // block is needed.
    for (std::uint32_t at = 0; at < kFrames; at += 256) {
      p->connect_audio(p->input().data() + at, p->output().data() + at);
      p->run(256);
    }
  }
  EXPECT_EQ(live_a.output(), offline.output());
  EXPECT_EQ(live_b.output(), offline.output());
}
