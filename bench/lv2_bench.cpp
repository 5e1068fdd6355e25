// The LV2 bundle through lilv beside the VST 3 module through our host library,
// in one program run, with the same settings and input:
//
//   lv2/N    the built LV2 bundle's run() at blocks of N frames (32-bit, as LV2
//            hosts process), found on LV2_PATH in the build tree
//   vst3/N   the built VST 3 bundle's process() at the same blocks, 32-bit
//   darc/N   Debian's x42 darc compressor (mono), the small-block peer, through
//            lilv as ours: a threshold of -20 dB, a middle ratio, every other
//            control at its default
//
// Both instances start from "Serial Compression" with a threshold of -20 dB and
// read their gain from the finished table (each waits for the table once, before
// the timed loop). Input: the shared -10 dBFS white noise at 48 kHz. The counter
// per_sample holds seconds per sample (the console prints it in ns). Nothing here
// judges the figures.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "BenchSignal.h"
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

namespace {

constexpr double kRate = 48000;
// "Serial Compression" as it applies (Softness clamped to 0), then -20 dB.
constexpr float kSettings[10] = {10, 10, 10, -20, 2, 0, 0, 0.01f, 0, 1};
constexpr vst3::ParamID kThreshold = 3;

void count_samples(benchmark::State& state, std::int64_t frames) {
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Feeds consecutive blocks of the noise to `process(input, frames)`.
template <typename Process>
void timed_blocks(benchmark::State& state, std::int64_t frames, Process process) {
  const std::vector<float>& input = bench_noise<float>();
  std::size_t position = 0;
  auto next = [&] {
    if (position + static_cast<std::size_t>(frames) > input.size()) position = 0;
    const float* block = input.data() + position;
    position += static_cast<std::size_t>(frames);
    return block;
  };
  // A quarter of a second first: envelopes settle, the table is in use.
  for (std::int64_t done = 0; done < static_cast<std::int64_t>(kRate) / 4; done += frames)
    process(next());
  for (auto _ : state) process(next());
  benchmark::ClobberMemory();
  count_samples(state, frames);
}

// ---- LV2 through lilv ----

struct Lv2Host {
  Lv2Host() {
    ::setenv("LV2_PATH", OVRIN_LV2_PATH ":/usr/lib/lv2", 1);
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, OVRIN_PLUGIN_URI);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
  }
  static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
  }
  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  std::map<std::string, LV2_URID> ids;
  LV2_URID_Map map{&ids, &Lv2Host::map_uri};
};

Lv2Host& lv2_host() {
  static Lv2Host& host = *new Lv2Host;
  return host;
}

void lv2(benchmark::State& state) {
  Lv2Host& host = lv2_host();
  if (host.plugin == nullptr) return state.SkipWithError("LV2 bundle not found");
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  const LV2_Feature map_feature{LV2_URID__map, &host.map};
  const LV2_Feature* features[] = {&map_feature, nullptr};
  LilvInstance* instance = lilv_plugin_instantiate(host.plugin, kRate, features);
  if (instance == nullptr) return state.SkipWithError("instantiation failed");
  std::vector<float> controls(12);
  std::copy(std::begin(kSettings), std::end(kSettings), controls.begin());
  controls[10] = 1;  // enabled
  controls[11] = 1;  // free-wheeling: the warm-up waits for the table once
  for (std::uint32_t p = 0; p < 12; ++p) lilv_instance_connect_port(instance, p, &controls[p]);
  std::vector<float> output(frames);
  lilv_instance_connect_port(instance, 13, output.data());
  float meter = 0;  // read by a host as the peer's control outputs are
  lilv_instance_connect_port(instance, 14, &meter);
  lilv_instance_activate(instance);
  bool warm = false;
  timed_blocks(state, frames, [&](const float* block) {
    lilv_instance_connect_port(instance, 12, const_cast<float*>(block));
    lilv_instance_run(instance, frames);
    if (!warm) controls[11] = 0, warm = true;  // then live, as when listening
  });
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

// The peer through the same host: controls by symbol, the rest at their
// defaults; control outputs go to a scratch value.
constexpr const char* kDarcUri = "http://gareus.org/oss/lv2/darc#mono";

void darc(benchmark::State& state) {
  Lv2Host& host = lv2_host();
  LilvNode* uri = lilv_new_uri(host.world, kDarcUri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host.world), uri);
  lilv_node_free(uri);
  if (plugin == nullptr) return state.SkipWithError("x42 darc not installed (x42-plugins)");
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  const LV2_Feature map_feature{LV2_URID__map, &host.map};
  const LV2_Feature* features[] = {&map_feature, nullptr};
  LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
  if (instance == nullptr) return state.SkipWithError("instantiation failed");

  const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
  std::vector<float> mins(ports), maxs(ports), defaults(ports);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
  LilvNode* control_class = lilv_new_uri(host.world, LV2_CORE__ControlPort);
  LilvNode* audio_class = lilv_new_uri(host.world, LV2_CORE__AudioPort);
  LilvNode* input_class = lilv_new_uri(host.world, LV2_CORE__InputPort);
  std::vector<float> controls(ports, 0.0f);
  std::vector<float> output(frames);
  std::vector<std::uint32_t> audio_inputs;
  for (std::uint32_t p = 0; p < ports; ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    const bool input = lilv_port_is_a(plugin, port, input_class);
    if (lilv_port_is_a(plugin, port, control_class)) {
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      controls[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
      if (symbol == "threshold") controls[p] = -20.0f;
      if (symbol == "Ratio") controls[p] = (mins[p] + maxs[p]) / 2;
      lilv_instance_connect_port(instance, p, &controls[p]);
    } else if (lilv_port_is_a(plugin, port, audio_class)) {
      if (input)
        audio_inputs.push_back(p);
      else
        lilv_instance_connect_port(instance, p, output.data());
    }
  }
  for (LilvNode* node : {control_class, audio_class, input_class}) lilv_node_free(node);

  lilv_instance_activate(instance);
  timed_blocks(state, frames, [&](const float* block) {
    for (const std::uint32_t p : audio_inputs)
      lilv_instance_connect_port(instance, p, const_cast<float*>(block));
    lilv_instance_run(instance, frames);
  });
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
}

// ---- VST 3 through the host library ----

Ovrin::hosting::Module* vst3_module() {
  static Ovrin::hosting::Module* module = [] {
    try {
      return new Ovrin::hosting::Module(OVRIN_BUNDLE_DIR);
    } catch (...) {
      return static_cast<Ovrin::hosting::Module*>(nullptr);
    }
  }();
  return module;
}

void vst3(benchmark::State& state) {
  Ovrin::hosting::Module* module = vst3_module();
  const Ovrin::hosting::ClassInfo* info = module ? module->find_class() : nullptr;
  if (info == nullptr) return state.SkipWithError("VST 3 bundle not loaded");
  const auto frames = static_cast<vst3::int32>(state.range(0));
  Ovrin::hosting::HostedPlugin plugin(*module, info->cid);
  Ovrin::hosting::ProcessConfig config;
  config.sample_rate = kRate;
  config.max_block = frames;
  config.sample_size = vst3::kSample32;
  plugin.start(config);
  // Initialised from "Serial Compression"; only the threshold changes. The
  // table job gets its time before the first block, as in module_bench.
  const double normalized = (kSettings[kThreshold] + 40.0) / 40.0;
  plugin.set_normalized(kThreshold, normalized);
  plugin.input_changes().add(kThreshold, 0, normalized);
  plugin.flush_parameters();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<float> output(static_cast<std::size_t>(frames));
  float* outs[] = {output.data()};
  timed_blocks(state, frames, [&](const float* block) {
    const float* ins[] = {block};
    benchmark::DoNotOptimize(
        plugin.process(std::span<const float* const>(ins), std::span<float* const>(outs), frames));
  });
}

BENCHMARK(lv2)->Arg(32)->Arg(64)->Arg(256)->Arg(512)->UseRealTime();
BENCHMARK(vst3)->Arg(64)->Arg(512)->UseRealTime();
BENCHMARK(darc)->Arg(32)->Arg(256)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
