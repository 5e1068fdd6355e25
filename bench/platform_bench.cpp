// ns/sample of a built module through the host library, timed with the steady
// clock alone, so that the same program builds for Linux and for Windows
// (Debian has Google Benchmark for Linux only). bench/windows_bench.sh runs the
// Linux and the Windows build of it, on their own modules, in one session.
//
//   platform_bench BUNDLE [ROUNDS]
//
// For each sample width (64, 32 bits) and block size (64, 256 frames): a fresh
// instance with "Serial Compression" and a threshold of -20 dB (the gain read
// from the table, the normal state), a quarter of a second of warm-up, then
// ROUNDS (default 15) timed passes over 2^16 samples of the benchmark noise.
// Prints one line per case: the median, lowest and highest ns/sample.
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"
#include "BenchSignal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <thread>
#include <vector>

namespace {

using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::Module;

constexpr double kRate = 48000;
constexpr vst3::ParamID kThreshold = 3;                     // -40..0 dB, linear
constexpr double kThresholdNormalized = (-20.0 + 40) / 40;  // -20 dB

template <typename Sample>
std::vector<double> time_passes(Module& module, vst3::int32 frames, int rounds) {
  constexpr vst3::int32 sample_size = sizeof(Sample) == 8 ? vst3::kSample64 : vst3::kSample32;
  const Ovrin::hosting::ClassInfo* info = module.find_class();
  if (info == nullptr) throw std::runtime_error("the module has no audio effect class");
  HostedPlugin plugin(module, info->cid);
  Ovrin::hosting::ProcessConfig config;
  config.sample_rate = kRate;
  config.max_block = frames;
  config.sample_size = sample_size;
  plugin.start(config);
  plugin.set_normalized(kThreshold, kThresholdNormalized);
  plugin.input_changes().add(kThreshold, 0, kThresholdNormalized);
  plugin.flush_parameters();
  // Lets a table rebuild started by the settings finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const std::vector<Sample>& input = bench_noise<Sample>();
  std::vector<Sample> output(static_cast<std::size_t>(frames));
  Sample* outs[] = {output.data()};
  const auto pass = [&](std::size_t samples) {
    for (std::size_t at = 0; at + static_cast<std::size_t>(frames) <= samples;
         at += static_cast<std::size_t>(frames)) {
      const Sample* ins[] = {input.data() + at % (input.size() - static_cast<std::size_t>(frames))};
      if (plugin.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs),
                         frames) != vst3::kResultOk)
        throw std::runtime_error("process() failed");
    }
  };
  pass(static_cast<std::size_t>(kRate) / 4);

  std::vector<double> per_sample;
  const std::size_t samples = input.size() - input.size() % static_cast<std::size_t>(frames);
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    pass(samples);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    per_sample.push_back(took.count() / static_cast<double>(samples));
  }
  std::sort(per_sample.begin(), per_sample.end());
  return per_sample;
}

void report(const char* width, vst3::int32 frames, const std::vector<double>& sorted) {
  std::printf("f%s/%d median %.2f min %.2f max %.2f ns/sample\n", width, frames,
              sorted[sorted.size() / 2], sorted.front(), sorted.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: platform_bench BUNDLE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 15;
  try {
    Module module(argv[1]);
    for (vst3::int32 frames : {64, 256}) {
      report("64", frames, time_passes<double>(module, frames, rounds));
      report("32", frames, time_passes<float>(module, frames, rounds));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "platform_bench: %s\n", e.what());
    return 1;
  }
  std::printf("platform_bench: done\n");
  return 0;
}
