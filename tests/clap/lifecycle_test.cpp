// The module's entry and factory, and an instance's lifecycle in the order a
// host drives it, with the calls a careless host makes out of order refused.
#include "ClapFixture.h"

#include <cstdint>
#include <limits>
#include <string>

using namespace OvrinTest;
using Ovrin::hosting::ClapHostOptions;
using Ovrin::hosting::ClapInstance;

namespace {

const clap::Host* any_host() {
  static const clap::Host host = [] {
    clap::Host h{};
    h.clap_version = clap::kVersion;
    h.name = "test";
    h.version = "1";
    return h;
  }();
  return &host;
}

TEST(ClapEntry, InitIsCountedAndTheFactoryAnswersOnlyItsId) {
  const clap::PluginEntry& entry = clap_module().entry();
  EXPECT_TRUE(clap::version_is_compatible(entry.clap_version));
  // A wrapper and the host may both init; the module stays usable until the
  // last deinit (the fixture's own init is still outstanding).
  EXPECT_TRUE(entry.init("/nowhere"));
  EXPECT_TRUE(entry.init(nullptr));
  entry.deinit();
  entry.deinit();
  EXPECT_EQ(entry.get_factory(clap::kPluginFactoryId), &clap_module().factory());
  for (const char* id :
       {"clap.plugin-factory/2", "clap.plugin", "", "clap.preset-discovery-factory/2"})
    EXPECT_EQ(entry.get_factory(id), nullptr) << id;
  EXPECT_EQ(entry.get_factory(nullptr), nullptr);
}

TEST(ClapEntry, OnePluginDescribedAsAMonoCompressorEffect) {
  const clap::PluginFactory& factory = clap_module().factory();
  ASSERT_EQ(factory.get_plugin_count(&factory), 1u);
  EXPECT_EQ(factory.get_plugin_descriptor(&factory, 1), nullptr);
  EXPECT_EQ(factory.get_plugin_descriptor(&factory, 0xFFFFFFFFu), nullptr);
  const auto& d = clap_module().plugins().at(0);
  EXPECT_EQ(d.id, "audio.velmor.ovrin-colored-compressor");
  EXPECT_EQ(d.name, "OvrinColoredCompressor");
  EXPECT_EQ(d.vendor, "Velmor");
  EXPECT_FALSE(d.version.empty());
  EXPECT_TRUE(d.has_feature(clap::kFeatureAudioEffect));
  EXPECT_TRUE(d.has_feature(clap::kFeatureCompressor));
  EXPECT_TRUE(d.has_feature(clap::kFeatureMono));
  EXPECT_FALSE(d.has_feature(clap::kFeatureStereo));
  EXPECT_TRUE(clap::version_is_compatible(d.clap_version));
}

TEST(ClapEntry, CreationRefusesWrongIdsAndHosts) {
  const clap::PluginFactory& factory = clap_module().factory();
  const std::string id = clap_plugin_id();
  for (const std::string& wrong : {id + "x", id.substr(0, id.size() - 1), std::string()})
    EXPECT_EQ(factory.create_plugin(&factory, any_host(), wrong.c_str()), nullptr) << wrong;
  EXPECT_EQ(factory.create_plugin(&factory, any_host(), nullptr), nullptr);
  EXPECT_EQ(factory.create_plugin(&factory, nullptr, id.c_str()), nullptr);
  clap::Host old = *any_host();
  old.clap_version = {0, 19, 0};
  EXPECT_EQ(factory.create_plugin(&factory, &old, id.c_str()), nullptr);

  // A host whose functions are all null: creation calls none of them, and
  // the instance goes through its whole life without them.
  const clap::Plugin* plugin = factory.create_plugin(&factory, any_host(), id.c_str());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->desc, factory.get_plugin_descriptor(&factory, 0));
  ASSERT_TRUE(plugin->init(plugin));
  EXPECT_TRUE(plugin->activate(plugin, 48000, 1, 256));
  EXPECT_TRUE(plugin->start_processing(plugin));
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
}

TEST(ClapLifecycle, HostOrderWorksAndOutOfOrderCallsAreRefused) {
  auto p = make_clap_instance();
  ClapBlock<float> block(64);
  block.in.assign(64, 0.25f);
  // Inactive: no processing start, and a block is refused with silence.
  EXPECT_FALSE(p->start_processing());
  block.out.assign(64, 1.0f);
  EXPECT_EQ(block.run(*p, 64), clap::kProcessError);
  EXPECT_EQ(block.out[0], 0.0f);
  EXPECT_EQ(block.out[63], 0.0f);

  ASSERT_TRUE(p->activate(48000, 1, 64));
  EXPECT_FALSE(p->activate(48000, 1, 64)) << "activate twice";
  // Active but not processing: still refused.
  EXPECT_EQ(block.run(*p, 64), clap::kProcessError);
  ASSERT_TRUE(p->start_processing());
  EXPECT_FALSE(p->start_processing()) << "start twice";
  EXPECT_EQ(block.run(*p, 64), clap::kProcessContinue);
  p->plugin()->reset(p->plugin());
  EXPECT_EQ(block.run(*p, 64), clap::kProcessContinue);
  p->stop_processing();
  EXPECT_EQ(block.run(*p, 64), clap::kProcessError);
  p->deactivate();
  // Again from the start, as after a host's restart request.
  ASSERT_TRUE(p->activate(96000, 32, 32));
  ASSERT_TRUE(p->start_processing());
  EXPECT_EQ(block.run(*p, 32), clap::kProcessContinue);
  // The instance is destroyed while processing: its destructor stops,
  // deactivates and destroys; a host that skips those must not crash it either.
}

TEST(ClapLifecycle, ActivationRefusesImpossibleSetups) {
  auto p = make_clap_instance();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double rate;
    std::uint32_t min, max;
  };
  const Case refused[] = {{0, 1, 512},     {-48000, 1, 512},  {nan, 1, 512},          {inf, 1, 512},
                          {48000, 0, 512}, {48000, 600, 512}, {48000, 1, 0x80000000u}};
  for (const Case& c : refused) {
    EXPECT_FALSE(p->activate(c.rate, c.min, c.max)) << c.rate << " " << c.min << " " << c.max;
    EXPECT_FALSE(p->active());
  }
  // The largest legal block and an odd rate work.
  EXPECT_TRUE(p->activate(1000, 1, 0x7FFFFFFFu));
  p->deactivate();
  EXPECT_TRUE(p->activate(768000, 1, 1));
}

TEST(ClapLifecycle, DestroyWhileActiveIsSafe) {
  const clap::PluginFactory& factory = clap_module().factory();
  const clap::Plugin* plugin =
      factory.create_plugin(&factory, any_host(), clap_plugin_id().c_str());
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  ASSERT_TRUE(plugin->activate(plugin, 44100, 1, 128));
  ASSERT_TRUE(plugin->start_processing(plugin));
  plugin->destroy(plugin);  // no stop, no deactivate
}

// A bare scanner offers no extension at all: no params, log, thread-check,
// timers or descriptors. Everything of ours still works, the editor refuses.
TEST(ClapLifecycle, AHostWithoutExtensionsGetsAWorkingInstance) {
  ClapHostOptions bare;
  bare.offer_extensions = false;
  auto p = make_clap_instance(bare);
  ASSERT_NE(p->params(), nullptr);
  ASSERT_NE(p->state(), nullptr);
  ASSERT_NE(p->audio_ports(), nullptr);
  p->start({48000, 256, vst3::kSample32, vst3::kOffline});
  p->input_changes().add(kThreshold, 0, 0.5);
  std::vector<float> in(256, 0.5f), out(256);
  const float* ins[] = {in.data()};
  float* outs[] = {out.data()};
  EXPECT_EQ(p->process(std::span<const float* const>(ins), std::span<float* const>(outs), 256),
            vst3::kResultOk);
  EXPECT_DOUBLE_EQ(value_of(*p, kThreshold), -20.0);
  const auto saved = p->save_state();
  p->load_state(saved);
  p->stop();

  const auto* gui = p->extension<clap::PluginGui>(clap::kExtGui);
  ASSERT_NE(gui, nullptr);
  if (gui->create(p->plugin(), gui->is_api_supported(p->plugin(), "x11", false) ? "x11" : "win32",
                  false)) {
#ifndef _WIN32
    // Without the host's timers and descriptors nothing would drive an X11 window.
    clap::Window window{clap::kWindowApiX11, {}};
    window.x11 = 1;
    EXPECT_FALSE(gui->set_parent(p->plugin(), &window));
#endif
    gui->destroy(p->plugin());
  }
  EXPECT_TRUE(p->record().log.empty());
  EXPECT_EQ(p->record().flush.load(), 0);
}

TEST(ClapLifecycle, ExtensionsOfferedAndLeftOut) {
  auto p = make_clap_instance();
  for (const char* id : {clap::kExtAudioPorts, clap::kExtParams, clap::kExtState, clap::kExtLatency,
                         clap::kExtTail, clap::kExtRender, clap::kExtGui})
    EXPECT_NE(p->extension<void>(id), nullptr) << id;
  // An effect without note input or voices leaves these out.
  for (const char* id : {"clap.note-ports", "clap.voice-info", "clap.audio-ports-config",
                         "clap.params.", "", "clap.state-context/2"})
    EXPECT_EQ(p->extension<void>(id), nullptr) << id;
  EXPECT_EQ(p->plugin()->get_extension(p->plugin(), nullptr), nullptr);

  const auto* latency = p->extension<clap::PluginLatency>(clap::kExtLatency);
  const auto* tail = p->extension<clap::PluginTail>(clap::kExtTail);
  ASSERT_TRUE(p->activate(48000, 1, 512));
  EXPECT_EQ(latency->get(p->plugin()), 0u);
  EXPECT_EQ(tail->get(p->plugin()), 0u);
  const auto* render = p->extension<clap::PluginRender>(clap::kExtRender);
  EXPECT_FALSE(render->has_hard_realtime_requirement(p->plugin()));
  EXPECT_TRUE(render->set(p->plugin(), clap::kRenderOffline));
  EXPECT_TRUE(render->set(p->plugin(), clap::kRenderRealtime));
  EXPECT_FALSE(render->set(p->plugin(), 2));
}

TEST(ClapAudioPorts, OneMonoInputAndOutputSharingMemory) {
  auto p = make_clap_instance();
  const clap::PluginAudioPorts& ports = *p->audio_ports();
  for (bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    ASSERT_EQ(ports.count(p->plugin(), input), 1u);
    clap::AudioPortInfo info{};
    ASSERT_TRUE(ports.get(p->plugin(), 0, input, &info));
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(info.channel_count, 1u);
    EXPECT_STREQ(info.port_type, clap::kPortMono);
    EXPECT_NE(info.flags & clap::kAudioPortIsMain, 0u);
    EXPECT_NE(info.flags & clap::kAudioPortSupports64Bits, 0u);
    EXPECT_EQ(info.in_place_pair, 0u);
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_FALSE(ports.get(p->plugin(), 1, input, &info));
    EXPECT_FALSE(ports.get(p->plugin(), 0, input, nullptr));
  }
}

}  // namespace
