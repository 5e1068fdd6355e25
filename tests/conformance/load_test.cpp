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
void lifetime(int cycle) {
  auto p = make_instance();
  p->start({cycle % 2 ? 44100.0 : 96000.0, 256, cycle % 3 ? vst3::kSample64 : vst3::kSample32});
  p->input_changes().add(static_cast<vst3::ParamID>(cycle % 10), 0, 0.3);
  if (p->config().sample_size == vst3::kSample64) {
    std::vector<double> in(256, 0.1), out(256);
    const double* ins[] = {in.data()};
    double* outs[] = {out.data()};
    ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
  } else {
    std::vector<float> in(256, 0.1f), out(256);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    ASSERT_EQ(p->process(ins, outs, 256), vst3::kResultOk);
  }
}
}  // namespace

TEST(ConformanceLoad, SixtyFourInstancesProcessInParallelForSixtySeconds) {
  constexpr int kInstances = 64;
  std::vector<std::unique_ptr<HostedPlugin>> instances;
  for (int i = 0; i < kInstances; ++i) {
    instances.push_back(make_instance());
    instances.back()->start(
        {i % 2 ? 48000.0 : 44100.0, 512, i % 2 ? vst3::kSample32 : vst3::kSample64});
  }
  const auto signal = test_signal(512, 41);
  const std::vector<float> signal32(signal.begin(), signal.end());
  std::atomic<bool> running{true};
  std::atomic<long> blocks{0};
  std::atomic<std::size_t> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kInstances; ++i) {
    threads.emplace_back([&, i] {
      HostedPlugin& p = *instances[static_cast<std::size_t>(i)];
      std::vector<double> out(512);
      std::vector<float> out32(512);
      long done = 0;
      for (; running.load(std::memory_order_relaxed); ++done) {
        p.input_changes().add(static_cast<vst3::ParamID>(done % 10), 0,
                              static_cast<double>(done % 13) / 13.0);
        vst3::tresult r;
        std::size_t abnormal;
        if (i % 2) {
          const float* ins[] = {signal32.data()};
          float* outs[] = {out32.data()};
          r = p.process(ins, outs, 512);
          abnormal = abnormal_samples(std::span<const float>(out32));
        } else {
          const double* ins[] = {signal.data()};
          double* outs[] = {out.data()};
          r = p.process(ins, outs, 512);
          abnormal = abnormal_samples(std::span<const double>(out));
        }
        if (r != vst3::kResultOk || abnormal != 0) failures.fetch_add(1);
      }
      if (done == 0) failures.fetch_add(1);
      blocks.fetch_add(done);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
  running = false;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0u);
  RecordProperty("blocks", std::to_string(blocks.load()));
  std::printf("%d instances processed %ld blocks of 512 frames in 60 s\n", kInstances,
              blocks.load());
}

TEST(ConformanceLoad, AThousandLifetimesLeakNoMemoryThreadsOrFiles) {
  // The first lifetimes fill caches that stay (the module, the allocator's
  // arenas for the workers): measure after them.
  for (int cycle = 0; cycle < 20; ++cycle) lifetime(cycle);
  const Resources before;
  for (int cycle = 0; cycle < 1000; ++cycle) lifetime(cycle);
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
