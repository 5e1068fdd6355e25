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

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "BenchSignal.h"
#include "Lv2Plugin.h"
#include "OurSettings.h"
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

namespace {

constexpr double kRate = 48000;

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

// Ours and the peer through the same host, every port connected; `settings`
// by symbol, the rest at their defaults. A control named free_wheeling is
// cleared after the first run.
void lv2_plugin(benchmark::State& state, const char* uri, const char* missing,
                std::span<const Lv2Setting> settings) {
  const LilvPlugin* plugin = Lv2World::get().find(uri);
  if (plugin == nullptr) return state.SkipWithError(missing);
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  Lv2Instance instance(plugin, kRate, frames, settings);
  if (instance.instance() == nullptr) return state.SkipWithError("instantiation failed");
  float* free_wheeling = instance.control("free_wheeling");
  instance.activate();
  timed_blocks(state, frames, [&](const float* block) {
    const float* inputs[] = {block};
    instance.run(inputs, frames);
    if (free_wheeling) *free_wheeling = 0;
  });
}

void lv2(benchmark::State& state) {
  lv2_plugin(state, OVRIN_PLUGIN_URI, "LV2 bundle not found", kOurLv2Settings);
}

constexpr Lv2Setting kDarcSettings[] = {{"threshold", -20.0f}, {"Ratio", 0.5f}};  // 0.5: middle

void darc(benchmark::State& state) {
  lv2_plugin(state, "http://gareus.org/oss/lv2/darc#mono", "x42 darc not installed (x42-plugins)",
             kDarcSettings);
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
  const double normalized = (kOurSettings[kOurThresholdIndex] + 40.0) / 40.0;
  plugin.set_normalized(kOurThresholdIndex, normalized);
  plugin.input_changes().add(kOurThresholdIndex, 0, normalized);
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
