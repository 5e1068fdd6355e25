// Creation and initialisation of the first instance in a fresh process, and of
// the second, for one module: what a host pays when it opens the plug-in for the
// first time in a session. Prints one line, "first_us second_us"; the module is
// loaded before the clock starts. scripts/bench.sh runs it many times (one fresh
// process each) and prints the medians.
//
//   first_instance BUNDLE
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: first_instance BUNDLE\n");
    return 2;
  }
  try {
    Ovrin::hosting::Module module(argv[1]);
    const Ovrin::hosting::ClassInfo* info = module.find_class();
    if (!info) {
      std::fprintf(stderr, "first_instance: %s has no audio effect class\n", argv[1]);
      return 1;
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
