// Long runs (CTest label "load", release builds only): many instances
// processing at once, and many instance lifetimes leaving nothing behind.
#include "Conformance.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
std::size_t entries(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// A joined thread can still be listed for a moment while the kernel finishes
// its exit, so the count is taken once it has stopped falling (at most 2 s).
std::size_t settled_thread_count() {
  std::size_t count = entries("/proc/self/task");
  for (int wait = 0; wait < 200 && count > 1; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t now = entries("/proc/self/task");
    if (now == count) break;
    count = now;
  }
  return count;
}

struct Resources {
  std::size_t threads = settled_thread_count();
  std::size_t fds = entries("/proc/self/fd");
  std::size_t heap = mallinfo2().uordblks;  // bytes in use, every arena
};

// One instance's whole life: create, initialise, set up, process, destroy.
void lifetime(const ModuleVariant& variant, int cycle) {
  auto p = make_instance(variant.module());
  p->start({cycle % 2 ? 44100.0 : 96000.0, 256, cycle % 3 ? vst3::kSample64 : vst3::kSample32});
  p->input_changes().add(static_cast<vst3::ParamID>(cycle) % variant.own_parameters, 0, 0.3);
  if (p->config().sample_size == vst3::kSample64) {
    const auto in =
        Planes<double>(static_cast<std::size_t>(variant.channels), std::vector<double>(256, 0.1));
    auto out = silent_planes<double>(variant, 256);
    ASSERT_EQ(process_planes(*p, in, out, 0, 256), vst3::kResultOk);
  } else {
    const auto in =
        Planes<float>(static_cast<std::size_t>(variant.channels), std::vector<float>(256, 0.1f));
    auto out = silent_planes<float>(variant, 256);
    ASSERT_EQ(process_planes(*p, in, out, 0, 256), vst3::kResultOk);
  }
}

class ConformanceLoad : public ModuleConformance {};
}  // namespace

OVRIN_CONFORMANCE_SUITE(ConformanceLoad);

// Both modules at once, 64 instances of each, in one minute rather than a
// minute per module: the run already fills every core.
TEST(ConformanceLoadOfBothModules, SixtyFourInstancesOfEachProcessInParallelForSixtySeconds) {
  constexpr int kInstances = 64;
  const ModuleVariant* const variants[] = {&kMonoModule, &kStereoModule};
  struct Running {
    const ModuleVariant& variant;
    std::unique_ptr<HostedPlugin> plugin;
    bool narrow;
  };
  std::vector<Running> instances;
  for (const ModuleVariant* variant : variants) {
    for (int i = 0; i < kInstances; ++i) {
      instances.push_back({*variant, make_instance(variant->module()), i % 2 == 1});
      instances.back().plugin->start(
          {i % 2 ? 48000.0 : 44100.0, 512, i % 2 ? vst3::kSample32 : vst3::kSample64});
    }
  }
  std::atomic<bool> running{true};
  std::atomic<long> blocks[2] = {0, 0};
  std::atomic<std::size_t> failures{0};
  std::vector<std::thread> threads;
  for (Running& instance : instances) {
    threads.emplace_back([&] {
      HostedPlugin& p = *instance.plugin;
      const ModuleVariant& variant = instance.variant;
      const auto signal = test_planes<double>(variant, 512, 41);
      const auto signal32 = convert<float>(signal);
      auto out = silent_planes<double>(variant, 512);
      auto out32 = silent_planes<float>(variant, 512);
      long done = 0;
      for (; running.load(std::memory_order_relaxed); ++done) {
        p.input_changes().add(static_cast<vst3::ParamID>(done) % variant.own_parameters, 0,
                              static_cast<double>(done % 13) / 13.0);
        vst3::tresult r;
        std::size_t abnormal;
        if (instance.narrow) {
          r = process_planes(p, signal32, out32, 0, 512);
          abnormal = abnormal_samples(out32);
        } else {
          r = process_planes(p, signal, out, 0, 512);
          abnormal = abnormal_samples(out);
        }
        if (r != vst3::kResultOk || abnormal != 0) failures.fetch_add(1);
      }
      if (done == 0) failures.fetch_add(1);
      blocks[&variant == &kStereoModule].fetch_add(done);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
  running = false;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0u);
  RecordProperty("mono_blocks", std::to_string(blocks[0].load()));
  RecordProperty("stereo_blocks", std::to_string(blocks[1].load()));
  std::printf(
      "%d mono and %d stereo instances processed %ld and %ld blocks of 512 frames in 60 s\n",
      kInstances, kInstances, blocks[0].load(), blocks[1].load());
}

TEST_P(ConformanceLoad, AThousandLifetimesLeakNoMemoryThreadsOrFiles) {
  // The first lifetimes fill caches that stay (the module, the allocator's
  // arenas for the workers): measure after them.
  for (int cycle = 0; cycle < 20; ++cycle) lifetime(variant(), cycle);
  const Resources before;
  for (int cycle = 0; cycle < 1000; ++cycle) lifetime(variant(), cycle);
  const Resources after;
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.fds, before.fds);
  // One leaked allocation per lifetime would be at least 32 kB here; the
  // allocator's own bookkeeping for threads that come and go moves by a few kB.
  EXPECT_LT(after.heap, before.heap + 16384)
      << "heap grew by " << static_cast<long>(after.heap - before.heap);
  std::printf("1000 lifetimes: threads %zu -> %zu, fds %zu -> %zu, heap in use %zu -> %zu bytes\n",
              before.threads, after.threads, before.fds, after.fds, before.heap, after.heap);
}
