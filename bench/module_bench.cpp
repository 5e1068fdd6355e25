// The built module against a third-party compressor, both loaded and driven through
// our host library exactly as a host drives them.
//
//   ours/f64/N, ours/f32/N   our bundle's process() at blocks of N frames, 64 and
//                            32-bit samples: "Serial Compression" with a threshold of
//                            -20 dB, gain read from the table
//   zamcomp/f32/N            Debian's ZamComp at the same blocks (it has no 64-bit
//                            processing): its defaults, threshold -20 dB
//   ours/paced/steady/N,     our process() at blocks of N (64, 256) delivered at the
//   ours/paced/slope/N       pace of 48 kHz (one per 1.33 or 5.33 ms), as a host's
//                            audio thread does; "slope" moves Slope to a new value
//                            before every block (a drawn automation line). The
//                            audio thread's time per sample, in worker_cpu the CPU
//                            time of every other thread per change; in
//                            plugin_share the time inside process() plus the
//                            other threads' CPU time, over the elapsed time: the
//                            share of one core the plug-in takes; in cpu_share
//                            the whole process's CPU time (the pacing included)
//   ours/threads64,          threads in the process while 64 instances live, idle
//   zamcomp/threads64        and right after each got a change that rebuilds a table:
//                            those of our worker pool (ovrin_threads_*, by their
//                            name; they outlive the instances, so ZamComp's run sees
//                            the ones left by ours) and all others besides the main
//                            thread (other_threads_*); cores is the machine's count
//   ours/create,             one instance made ready, all that HostedPlugin's
//   zamcomp/create           constructor does: createInstance and initialize of the
//                            component and, where the controller is a separate class
//                            (ZamComp's is; ours is one object), of the controller,
//                            connected and given the component's state. Teardown
//                            (terminate, release) runs with the timer paused;
//                            worker_cpu is the CPU time of other threads per instance
//
// Input is uniform white noise at -10 dBFS RMS, 48 kHz, which both compress by a
// few dB. Processing reports its time per sample in the counter per_sample, in
// seconds (the console prints it in ns), and the level change over the last block
// in gain_dB; the label shows the threshold as the plug-in itself prints it.
// Nothing here judges the figures.
//
// Every run makes a fresh instance; only the loaded modules are kept between runs.

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"
#include "BenchSignal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {
using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::Module;

constexpr double kRate = 48000;
constexpr char kZamCompBundle[] = "/usr/lib/vst3/ZamComp.vst3";
constexpr double kThresholdDb = -20;
// Our Threshold parameter: -40..0 dB, linear in its normalised value.
constexpr vst3::ParamID kOurThreshold = 3;
constexpr double kOurThresholdNormalized = (kThresholdDb + 40) / 40;

// Null, with `error` set, when the module cannot be loaded.
Module* load(const char* path, std::string& error) {
  try {
    return new Module(path);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

// Loaded once, on first use, and kept to the end of the program: loading is not
// what is measured, and a module reloaded for every run would only add noise.
struct LoadedModule {
  explicit LoadedModule(const char* path) : module(load(path, error)) {}
  std::unique_ptr<Module> module;
  std::string error;
};

LoadedModule& ours() {
  static LoadedModule loaded(OVRIN_BUNDLE_DIR);
  return loaded;
}

LoadedModule& zamcomp() {
  static LoadedModule loaded(kZamCompBundle);
  return loaded;
}

// The audio effect class, or null after reporting why there is none.
const vst3::Uid* effect_class(benchmark::State& state, LoadedModule& loaded) {
  if (!loaded.module) {
    state.SkipWithError(loaded.error.c_str());
    return nullptr;
  }
  const Ovrin::hosting::ClassInfo* info = loaded.module->find_class();
  if (!info) {
    state.SkipWithError("the module has no audio effect class");
    return nullptr;
  }
  return &info->cid;
}

template <typename Sample>
double rms(const Sample* samples, std::int64_t frames) {
  double sum = 0;
  for (std::int64_t j = 0; j < frames; ++j)
    sum += static_cast<double>(samples[j]) * static_cast<double>(samples[j]);
  return std::sqrt(sum / static_cast<double>(frames));
}

// The id of the parameter titled `title`, if the plug-in has one.
std::optional<vst3::ParamID> parameter_id(const HostedPlugin& plugin, const std::string& title) {
  for (const Ovrin::hosting::Parameter& parameter : plugin.parameters())
    if (parameter.title == title) return parameter.id;
  return std::nullopt;
}

// Sets one value in the controller and queues it for the processor, which gets it
// with the next process() call; returns the label that shows it.
std::string queue_threshold(HostedPlugin& plugin, vst3::ParamID id, double normalized) {
  plugin.set_normalized(id, normalized);
  plugin.input_changes().add(id, 0, normalized);
  return "threshold " + plugin.value_text(id, normalized).value_or("?");
}

double cpu_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Before a timed block: nothing, or whatever changes a benchmark queues.
struct NoChanges {
  bool operator()(HostedPlugin&, std::int64_t) const { return false; }
};

// A fresh instance set up for `frames`-frame blocks of `Sample`, configured by
// `configure` (which returns the label), then given a quarter of a second of the
// noise so that its envelopes have settled (its first block carries the changes
// still queued); the timed loop then processes consecutive blocks of the noise,
// one process() call per iteration, after `before_block` (which returns whether
// it queued a change). With `paced`, each block starts one block period of the
// rate after the previous one, the waiting untimed.
template <typename Sample, typename Configure, typename BeforeBlock = NoChanges>
void process_blocks(benchmark::State& state, LoadedModule& loaded, Configure configure,
                    BeforeBlock before_block = {}, bool paced = false) {
  const vst3::Uid* cid = effect_class(state, loaded);
  if (!cid) return;
  const auto frames = static_cast<vst3::int32>(state.range(0));
  constexpr vst3::int32 sample_size = sizeof(Sample) == 8 ? vst3::kSample64 : vst3::kSample32;

  HostedPlugin plugin(*loaded.module, *cid);
  if (!plugin.can_process(sample_size)) {
    state.SkipWithError("the plug-in does not process this sample width");
    return;
  }
  Ovrin::hosting::ProcessConfig config;
  config.sample_rate = kRate;
  config.max_block = frames;
  config.sample_size = sample_size;
  plugin.start(config);
  const std::string label = configure(plugin);

  const std::vector<Sample>& input = bench_noise<Sample>();
  std::vector<Sample> output(static_cast<std::size_t>(frames));
  Sample* outs[] = {output.data()};
  std::size_t position = 0;
  const Sample* block = input.data();
  auto run_block = [&] {
    if (position + static_cast<std::size_t>(frames) > input.size()) position = 0;
    block = input.data() + position;
    position += static_cast<std::size_t>(frames);
    const Sample* ins[] = {block};
    return plugin.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs),
                          frames);
  };

  for (std::int64_t warmed = 0; warmed < static_cast<std::int64_t>(kRate) / 4; warmed += frames)
    if (run_block() != vst3::kResultOk) {
      state.SkipWithError("process() failed");
      return;
    }

  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / kRate));
  auto next_block = std::chrono::steady_clock::now();
  std::int64_t changes = 0;
  double inside = 0;  // seconds in process(), paced blocks
  const double thread_cpu_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const double process_cpu_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto loop_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (paced) {
      next_block += period;
      std::this_thread::sleep_until(next_block);
    }
    const auto start = std::chrono::steady_clock::now();
    changes += before_block(plugin, changes) ? 1 : 0;
    const vst3::tresult result = run_block();
    benchmark::DoNotOptimize(result);
    if (paced) {
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      inside += took;
      state.SetIterationTime(took);
    }
    if (result != vst3::kResultOk) {
      state.SkipWithError("process() failed");
      break;
    }
  }
  benchmark::ClobberMemory();
  const double process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu_start;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - loop_start).count();
  const double others = process_cpu - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_cpu_start);
  if (changes > 0) state.counters["worker_cpu"] = others / static_cast<double>(changes);
  if (paced) {
    state.counters["plugin_share"] = (inside + others) / elapsed;
    state.counters["cpu_share"] = process_cpu / elapsed;
  }

  state.SetLabel(label);
  // Iterations x frames samples in the elapsed time, inverted: seconds per sample.
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["gain_dB"] = 20 * std::log10(rms(output.data(), frames) / rms(block, frames));
}

// Our instance comes out of initialize with "Serial Compression" applied; only the
// threshold changes. The change starts a table rebuild on the gain computer's
// worker, during which every sample evaluates the curve directly; the sleep lets
// it finish so that the timed blocks read the table, the normal state.
template <typename Sample>
void ours_process(benchmark::State& state) {
  process_blocks<Sample>(state, ours(), [](HostedPlugin& plugin) {
    std::string label = queue_threshold(plugin, kOurThreshold, kOurThresholdNormalized);
    plugin.flush_parameters();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return label;
  });
}

// Paced blocks; with `automate`, Slope moves to a value not used
// before ahead of every block (a ramp over its range, as a drawn automation line).
constexpr vst3::ParamID kOurSlope = 4;

void ours_paced(benchmark::State& state, bool automate) {
  auto move_slope = [automate](HostedPlugin& plugin, std::int64_t changes) {
    if (!automate) return false;
    const double normalized = 0.2 + 0.6 * static_cast<double>(changes % 4096) / 4096;
    plugin.input_changes().add(kOurSlope, 0, normalized);
    return true;
  };
  process_blocks<double>(
      state, ours(),
      [](HostedPlugin& plugin) {
        std::string label = queue_threshold(plugin, kOurThreshold, kOurThresholdNormalized);
        plugin.flush_parameters();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return label;
      },
      move_slope, true);
}

// ZamComp ignores changes delivered by a call without audio, so its threshold goes
// with the first warm-up block.
void zamcomp_process(benchmark::State& state) {
  process_blocks<float>(state, zamcomp(), [](HostedPlugin& plugin) {
    const std::optional<vst3::ParamID> threshold = parameter_id(plugin, "Threshold");
    if (!threshold) return std::string("defaults (no parameter titled Threshold)");
    return queue_threshold(plugin, *threshold, plugin.to_normalized(*threshold, kThresholdDb));
  });
}

// Creation and initialisation only: each instance is torn down with the timer
// paused. One instance lives throughout, as in a session, so that what the
// first instance of a process pays once is not measured here.
void create(benchmark::State& state, LoadedModule& loaded) {
  const vst3::Uid* cid = effect_class(state, loaded);
  if (!cid) return;
  const HostedPlugin resident(*loaded.module, *cid);
  double others = 0;
  for (auto _ : state) {
    const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    auto plugin = std::make_unique<HostedPlugin>(*loaded.module, *cid);
    benchmark::DoNotOptimize(plugin.get());
    state.PauseTiming();
    // Instances 100 ms apart, as a session opens them: caches go cold
    // meanwhile, and work a creation leaves to other threads gets done.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    others += (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start) -
              (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start);
    plugin.reset();
    state.ResumeTiming();
  }
  state.counters["worker_cpu"] = benchmark::Counter(others, benchmark::Counter::kAvgIterations);
}

// Threads of the process besides this one: those of our worker pool (by name),
// and all others.
struct ThreadCount {
  std::size_t ours = 0, others = 0;
};
ThreadCount thread_count() {
  ThreadCount count;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    ++(name == "ovrin-worker" ? count.ours : count.others);
  }
  --count.others;
  return count;
}

void threads64(benchmark::State& state, LoadedModule& loaded, const char* changed_title) {
  const vst3::Uid* cid = effect_class(state, loaded);
  if (!cid) return;
  for (auto _ : state) {
    std::vector<std::unique_ptr<HostedPlugin>> instances;
    Ovrin::hosting::ProcessConfig config;
    config.sample_rate = kRate;
    config.max_block = 256;
    config.sample_size = vst3::kSample32;
    for (int i = 0; i < 64; ++i) {
      instances.push_back(std::make_unique<HostedPlugin>(*loaded.module, *cid));
      instances.back()->start(config);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ThreadCount idle = thread_count();
    state.counters["ovrin_threads_idle"] = static_cast<double>(idle.ours);
    state.counters["other_threads_idle"] = static_cast<double>(idle.others);
    std::vector<float> in(256, 0.25f), out(256);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    for (auto& plugin : instances) {
      if (const auto id = parameter_id(*plugin, changed_title))
        plugin->input_changes().add(*id, 0, 0.3);
      plugin->process(std::span<const float* const>(ins), std::span<float* const>(outs), 256);
    }
    const ThreadCount busy = thread_count();
    state.counters["ovrin_threads_busy"] = static_cast<double>(busy.ours);
    state.counters["other_threads_busy"] = static_cast<double>(busy.others);
    state.PauseTiming();
    instances.clear();
    state.ResumeTiming();
  }
  state.counters["cores"] = std::thread::hardware_concurrency();
}

void ours_create(benchmark::State& state) { create(state, ours()); }
void zamcomp_create(benchmark::State& state) { create(state, zamcomp()); }

// Real time throughout: instances start threads of their own, whose work the
// calling thread's CPU time would miss.
BENCHMARK(ours_process<double>)->Name("ours/f64")->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(ours_process<float>)->Name("ours/f32")->Arg(64)->Arg(256)->UseRealTime();
BENCHMARK(zamcomp_process)->Name("zamcomp/f32")->Arg(64)->Arg(256)->UseRealTime();
// About a second of blocks each.
BENCHMARK_CAPTURE(ours_paced, steady, false)
    ->Name("ours/paced/steady")
    ->Arg(256)
    ->Iterations(200)
    ->UseManualTime();
BENCHMARK_CAPTURE(ours_paced, slope, true)
    ->Name("ours/paced/slope")
    ->Arg(256)
    ->Iterations(200)
    ->UseManualTime();
BENCHMARK_CAPTURE(ours_paced, steady, false)
    ->Name("ours/paced/steady")
    ->Arg(64)
    ->Iterations(800)
    ->UseManualTime();
BENCHMARK_CAPTURE(ours_paced, slope, true)
    ->Name("ours/paced/slope")
    ->Arg(64)
    ->Iterations(800)
    ->UseManualTime();
BENCHMARK_CAPTURE(threads64, ours, ours(), "Slope")
    ->Name("ours/threads64")
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(threads64, zamcomp, zamcomp(), "Ratio")
    ->Name("zamcomp/threads64")
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(ours_create)
    ->Name("ours/create")
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(zamcomp_create)
    ->Name("zamcomp/create")
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
