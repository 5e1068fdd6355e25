// The stereo variant's LV2 bundle through lilv, beside the mono bundle: its
// ports and groups as hosts read them, equal channels giving the mono
// plug-in's output bit for bit, the side-chain ports, the meter port and the
// saved record.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/units/units.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Lv2Fixture.h"
#include "plugin/StereoStateRecord.h"

namespace {

using namespace OvrinTest;

const LilvPlugin* find_plugin(const char* uri) {
  LilvNode* id = lilv_new_uri(Lv2World::get().world(), uri);
  const LilvPlugin* plugin =
      lilv_plugins_get_by_uri(lilv_world_get_all_plugins(Lv2World::get().world()), id);
  lilv_node_free(id);
  return plugin;
}

const LilvPlugin* stereo_plugin() { return find_plugin(OVRIN_STEREO_PLUGIN_URI); }

// The stereo plug-in's port indices: eleven parameters, the two designated
// controls, audio in, side-chain, out, then the meter.
constexpr std::uint32_t kSidechainPort = 10;
constexpr std::uint32_t kInLeft = 13;
constexpr std::uint32_t kSideLeft = 15;
constexpr std::uint32_t kOutLeft = 17;
constexpr std::uint32_t kMeterPort = 19;
constexpr std::uint32_t kStereoPortCount = 20;

// Free-wheeling, as an export: each block waits for the gain curve's table,
// so renders compare sample for sample on a busy machine too.
Lv2Instance::Settings free_wheeling(const LilvPlugin* plugin) {
  if (plugin == nullptr) return {};
  const Node input(LV2_CORE__InputPort);
  const Node designation(LV2_CORE__freeWheeling);
  const LilvPort* wheel = lilv_plugin_get_port_by_designation(plugin, input.node, designation.node);
  if (wheel == nullptr) return {};
  return {{lilv_port_get_index(plugin, wheel), 1.0f}};
}

// An instance of `plugin` for blocks of `frames`, free-wheeling.
struct Instance : Lv2Instance {
  Instance(const LilvPlugin* plugin, std::uint32_t frames)
      : Lv2Instance(plugin, 48000.0, frames, free_wheeling(plugin)) {}
};

// Settings that compress hard, by port; the same port indices in both plug-ins.
void compress_hard(Instance& p) {
  p.control(3) = -24.0f;  // Threshold
  p.control(4) = 6.0f;    // Slope
  p.control(6) = 0.2f;    // Color
}

std::vector<float> signal(std::size_t frames, double step, double scale) {
  std::vector<float> x(frames);
  for (std::size_t i = 0; i < frames; ++i)
    x[i] = static_cast<float>(scale * std::sin(step * static_cast<double>(i)) *
                              (0.2 + 0.8 * std::exp(-static_cast<double>(i % 2400) / 400.0)));
  return x;
}

// Runs a stereo instance over `left`/`right` block by block, the side-chain
// ports connected to `key` (left, right), or left unconnected when null.
struct StereoRun {
  std::vector<float> left, right;
  float meter = -1;
};
StereoRun run_stereo(Instance& p, const std::vector<float>& left, const std::vector<float>& right,
                     std::uint32_t block, const std::vector<float>* key_left = nullptr,
                     const std::vector<float>* key_right = nullptr) {
  StereoRun out{std::vector<float>(left.size()), std::vector<float>(left.size())};
  for (std::size_t at = 0; at + block <= left.size(); at += block) {
    p.connect(kInLeft, const_cast<float*>(left.data() + at));
    p.connect(kInLeft + 1, const_cast<float*>(right.data() + at));
    p.connect(kSideLeft, key_left ? const_cast<float*>(key_left->data() + at) : nullptr);
    p.connect(kSideLeft + 1, key_right ? const_cast<float*>(key_right->data() + at) : nullptr);
    p.connect(kOutLeft, out.left.data() + at);
    p.connect(kOutLeft + 1, out.right.data() + at);
    p.connect(kMeterPort, &out.meter);
    p.run();
  }
  return out;
}

std::size_t mismatches(const std::vector<float>& a, const std::vector<float>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

std::string symbol_of(const LilvPlugin* plugin, std::uint32_t index) {
  return lilv_node_as_string(
      lilv_port_get_symbol(plugin, lilv_plugin_get_port_by_index(plugin, index)));
}

}  // namespace

TEST(Lv2Stereo, PortsSideChainAndStereoGroupsAsHostsReadThem) {
  const LilvPlugin* plugin = stereo_plugin();
  ASSERT_NE(plugin, nullptr) << OVRIN_STEREO_PLUGIN_URI << " not found on " << OVRIN_LV2_PATH;
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kStereoPortCount);
  Node side_chain(LV2_CORE_PREFIX "isSideChain");
  Node group(LV2_PORT_GROUPS__group);
  Node stereo_group(LV2_PORT_GROUPS__StereoGroup);
  Node side_chain_of(LV2_PORT_GROUPS__sideChainOf);
  Node rdf_type("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  struct Expected {
    std::uint32_t index;
    const char* symbol;
    bool side_chain;
  };
  const Expected audio[] = {{13, "in_l", false}, {14, "in_r", false},  {15, "sc_l", true},
                            {16, "sc_r", true},  {17, "out_l", false}, {18, "out_r", false}};
  for (const Expected& e : audio) {
    SCOPED_TRACE(e.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, e.index);
    EXPECT_EQ(symbol_of(plugin, e.index), e.symbol);
    EXPECT_EQ(lilv_port_has_property(plugin, port, side_chain.node), e.side_chain);
    LilvNodes* groups = lilv_port_get_value(plugin, port, group.node);
    ASSERT_EQ(lilv_nodes_size(groups), 1u);
    const LilvNode* g = lilv_nodes_get_first(groups);
    EXPECT_TRUE(lilv_world_ask(Lv2World::get().world(), g, rdf_type.node, stereo_group.node));
    EXPECT_EQ(lilv_world_ask(Lv2World::get().world(), g, side_chain_of.node, nullptr),
              e.side_chain);
    lilv_nodes_free(groups);
  }

  // "Sidechain": a choice of two, Internal by default.
  const LilvPort* choice = lilv_plugin_get_port_by_index(plugin, kSidechainPort);
  EXPECT_EQ(symbol_of(plugin, kSidechainPort), "sidechain");
  Node enumeration(LV2_CORE__enumeration);
  EXPECT_TRUE(lilv_port_has_property(plugin, choice, enumeration.node));
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, choice);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(lilv_scale_points_size(points), 2u);
  lilv_scale_points_free(points);
  std::vector<float> defaults(kStereoPortCount);
  lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
  EXPECT_EQ(defaults[kSidechainPort], 0.0f);

  // The meter: an output control in dB, last.
  Node output(LV2_CORE__OutputPort);
  Node control(LV2_CORE__ControlPort);
  const LilvPort* meter = lilv_plugin_get_port_by_index(plugin, kMeterPort);
  EXPECT_EQ(symbol_of(plugin, kMeterPort), "gain_reduction");
  EXPECT_TRUE(lilv_port_is_a(plugin, meter, output.node));
  EXPECT_TRUE(lilv_port_is_a(plugin, meter, control.node));
}

TEST(Lv2Stereo, EqualChannelsGiveTheMonoPluginsOutputAndMeterBitForBit) {
  constexpr std::uint32_t kBlock = 256;
  const auto x = signal(kBlock * 40, 0.02, 0.9);
  Instance mono(Lv2World::get().plugin(), kBlock);
  Instance stereo(stereo_plugin(), kBlock);
  ASSERT_TRUE(mono.ok() && stereo.ok());
  compress_hard(mono);
  compress_hard(stereo);
  std::vector<float> expected(x.size());
  float mono_meter = -1;
  for (std::size_t at = 0; at < x.size(); at += kBlock) {
    mono.connect(kAudioInPort, const_cast<float*>(x.data() + at));
    mono.connect(kAudioOutPort, expected.data() + at);
    mono.connect(kGainReductionPort, &mono_meter);
    mono.run();
  }
  // The side-chain ports connected and carrying something else: Internal
  // detection ignores them.
  const auto other = signal(x.size(), 0.3, 0.01);
  const StereoRun out = run_stereo(stereo, x, x, kBlock, &other, &other);
  EXPECT_EQ(mismatches(out.left, expected), 0u);
  EXPECT_EQ(mismatches(out.right, expected), 0u);
  EXPECT_GT(mono_meter, 1.0f);
  EXPECT_EQ(out.meter, mono_meter);
}

TEST(Lv2Stereo, ASidechainCarryingTheMainSignalEqualsInternalDetection) {
  constexpr std::uint32_t kBlock = 128;
  const auto left = signal(kBlock * 50, 0.02, 0.9);
  const auto right = signal(kBlock * 50, 0.031, 0.6);
  Instance internal(stereo_plugin(), kBlock);
  ASSERT_TRUE(internal.ok());
  compress_hard(internal);
  const StereoRun expected = run_stereo(internal, left, right, kBlock);

  struct Case {
    const char* what;
    const std::vector<float>* key_left;
    const std::vector<float>* key_right;
  };
  const Case cases[] = {
      {"the main signal on the side-chain", &left, &right},
      // Unconnected side-chain ports are no side-chain: detection stays on
      // the main input.
      {"unconnected side-chain", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Instance keyed(stereo_plugin(), kBlock);
    compress_hard(keyed);
    keyed.control(kSidechainPort) = 1.0f;  // External
    const StereoRun out = run_stereo(keyed, left, right, kBlock, c.key_left, c.key_right);
    EXPECT_EQ(mismatches(out.left, expected.left), 0u);
    EXPECT_EQ(mismatches(out.right, expected.right), 0u);
  }

  // A loud key on a quiet main input compresses it; Internal would not.
  const auto quiet = signal(left.size(), 0.02, 0.01);
  Instance keyed(stereo_plugin(), kBlock);
  compress_hard(keyed);
  keyed.control(kSidechainPort) = 1.0f;
  const StereoRun ducked = run_stereo(keyed, quiet, quiet, kBlock, &left, &right);
  EXPECT_GT(ducked.meter, 3.0f);
}

TEST(Lv2Stereo, SavesItsTaggedRecordAndTakesTheMonoPluginsRecord) {
  Instance stereo(stereo_plugin(), 64);
  ASSERT_TRUE(stereo.ok());
  const std::string key = std::string(OVRIN_STEREO_PLUGIN_URI) + "#record";
  StateStore saved;
  ASSERT_EQ(stereo.state()->save(stereo.handle(), &StateStore::store, &saved, 0, nullptr),
            LV2_STATE_SUCCESS);
  const auto& record = saved.properties.at(stereo.map().id(key)).value;
  ASSERT_EQ(record.size(), Ovrin::kStereoRecordSize);
  EXPECT_TRUE(
      std::equal(Ovrin::kStereoRecordTag.begin(), Ovrin::kStereoRecordTag.end(), record.begin()));

  struct Case {
    std::size_t size;
    LV2_State_Status status;
  };
  // A whole mono record, one of values only, and one cut inside the values.
  const Case cases[] = {{Ovrin::kMonoRecordSize, LV2_STATE_SUCCESS},
                        {Ovrin::kMonoRecordValuesSize, LV2_STATE_SUCCESS},
                        {40, LV2_STATE_ERR_BAD_TYPE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<std::uint8_t> mono(c.size, 0);
    const double threshold = -12.5;
    std::memcpy(mono.data() + 3 * sizeof(double), &threshold, sizeof threshold);
    StateStore store;
    store.properties[stereo.map().id(key)] = {mono, stereo.map().id(LV2_ATOM__Chunk),
                                              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
    EXPECT_EQ(stereo.state()->restore(stereo.handle(), &StateStore::retrieve, &store, 0, nullptr),
              c.status);
  }
}
