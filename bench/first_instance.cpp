// Creation and initialisation of the first instance in a fresh process, and of
// the second, for one module: what a host pays when it opens the plug-in for the
// first time in a session. Prints one line, "first_us second_us"; the module is
// loaded before the clock starts. With "memory", prints instead the resident
// memory each of 32 more instances adds, in KiB, beside one instance: each set
// up for 1024-frame blocks, activated and given one block. A fresh process, so
// that no memory freed earlier is reused. scripts/bench.sh runs it many times
// (one fresh process each) and prints the medians.
//
//   first_instance BUNDLE [memory]
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {
double resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0, pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024;
}

double kib_per_added_instance(Ovrin::hosting::Module& module, const vst3::Uid& cid) {
  constexpr int kAdded = 32;
  Ovrin::hosting::ProcessConfig config;
  config.sample_rate = 48000;
  config.max_block = 1024;
  config.sample_size = vst3::kSample32;
  std::vector<float> in(1024, 0.25f), out(1024);
  const float* ins[] = {in.data()};
  float* outs[] = {out.data()};
  auto make = [&] {
    auto plugin = std::make_unique<Ovrin::hosting::HostedPlugin>(module, cid);
    plugin->start(config);
    plugin->process(std::span<const float* const>(ins), std::span<float* const>(outs), 1024);
    return plugin;
  };
  auto first = make();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // work left to other threads
  const double before = resident_kib();
  std::vector<std::unique_ptr<Ovrin::hosting::HostedPlugin>> added;
  for (int i = 0; i < kAdded; ++i) added.push_back(make());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return (resident_kib() - before) / kAdded;
}
}  // namespace

int main(int argc, char** argv) {
  const bool memory = argc == 3 && std::string(argv[2]) == "memory";
  if (argc != 2 && !memory) {
    std::fprintf(stderr, "usage: first_instance BUNDLE [memory]\n");
    return 2;
  }
  try {
    Ovrin::hosting::Module module(argv[1]);
    const Ovrin::hosting::ClassInfo* info = module.find_class();
    if (!info) {
      std::fprintf(stderr, "first_instance: %s has no audio effect class\n", argv[1]);
      return 1;
    }
    if (memory) {
      std::printf("%.1f\n", kib_per_added_instance(module, info->cid));
      return 0;
    }
    using Clock = std::chrono::steady_clock;
    auto micros = [](Clock::duration d) {
      return std::chrono::duration<double, std::micro>(d).count();
    };
    const auto start = Clock::now();
    auto first = std::make_unique<Ovrin::hosting::HostedPlugin>(module, info->cid);
    const auto between = Clock::now();
    auto second = std::make_unique<Ovrin::hosting::HostedPlugin>(module, info->cid);
    const auto end = Clock::now();
    std::printf("%.1f %.1f\n", micros(between - start), micros(end - between));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "first_instance: %s\n", e.what());
    return 1;
  }
  return 0;
}
