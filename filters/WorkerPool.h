// One small process-wide pool of worker threads for background jobs such as the
// gain computers' table rebuilds, instead of a thread per job owner.
//
// A job is an object of its owner's (no allocation per submission): `submit`
// pushes it onto a lock-free intrusive stack and wakes a worker with a futex
// notify, so the audio thread may call it. Workers start from owners'
// constructors, one per live owner; the first of them starts enough for a
// job split six ways (SlicedPass) in the background, so that they are running
// by the time a first table is asked for. Never more than one less than the
// core count. Many owners share them.
//
// The pool is immortal: it is allocated once and never destroyed, so that a
// process exiting (or a module unloading) with jobs still queued never runs a
// destructor under a live worker.
#pragma once

#include "support/AtomicWait.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Ovrin {
class WorkerPool;

// A unit of background work. Not copyable; owned by whoever submits it.
class PoolJob {
 public:
  PoolJob() = default;
  PoolJob(const PoolJob&) = delete;
  PoolJob& operator=(const PoolJob&) = delete;

  // [worker] The job itself.
  virtual void run() = 0;

  // True while submitted and not yet released by its worker. Once false, no
  // worker touches this object any more: its owner may destroy it.
  bool in_flight() const { return submissions.load() != 0; }

 protected:
  virtual ~PoolJob() = default;

 private:
  friend class WorkerPool;
  PoolJob* next = nullptr;
  std::atomic<std::int32_t> submissions{0};
};

class WorkerPool {
 public:
  // The name of the workers' threads, where the platform names threads.
  static constexpr const char* kThreadName = "ovrin-worker";

  // The process-wide pool.
  static WorkerPool& instance();

  // [non-real-time] An owner of jobs appears or goes away. Each new owner
  // makes sure there are as many workers as live owners.
  void add_owner();
  void remove_owner() { owners.fetch_sub(1); }
  // [non-real-time, not the audio thread] Starts workers until there are
  // `count`, capped at one less than the core count (at least one). Workers,
  // once started, stay.
  void ensure_workers(std::uint32_t count);
  std::uint32_t worker_count() const { return started.load(); }

  // [any-thread; real-time safe] Queues `job` for a worker. The job must not be
  // queued already; it runs once per submission.
  void submit(PoolJob& job);

  // [non-real-time] Blocks until `done()` is true. `done` is re-checked each
  // time any job of the pool finishes, so it must turn true only through jobs
  // (or already be true).
  template <typename Done>
  void wait_until(Done done) const {
    for (std::uint32_t seen = finished.load(); !done(); seen = finished.load())
      atomic_wait(finished, seen);
  }

 private:
  WorkerPool() = default;
  void work();
  PoolJob* take();

  std::atomic<PoolJob*> queue{nullptr};            // intrusive stack of submitted jobs
  std::atomic<std::uint32_t> submitted{0};         // futex word: bumped by every submit
  mutable std::atomic<std::uint32_t> finished{0};  // futex word: bumped after every job
  std::atomic<std::uint32_t> owners{0};
  std::atomic<std::uint32_t> started{0};
};
// One pass over numbered slices of work, run by a pool job on its worker and
// shared with up to kHelpers idle workers, each taking the next slice as it
// becomes free. Helpers that find no worker before the pass ends do nothing
// when they run. Nothing is allocated per pass.
//
// Threads: `run` on one job's worker at a time; the destructor (or `settle`)
// wherever the owner is destroyed, once no `run` is under way.
class SlicedPass {
 public:
  static constexpr std::size_t kHelpers = 5;
  using SliceFunction = void (*)(void* slice_context, std::uint32_t slice);

  SlicedPass();
  SlicedPass(const SlicedPass&) = delete;
  SlicedPass& operator=(const SlicedPass&) = delete;
  ~SlicedPass() { settle(); }

  // [a job's worker, or a set-up thread; never the audio thread, since it may
  // start workers] Runs slice(i) for every i < count (at most 65535), here and on
  // helpers, and returns true; or, as soon as `abort()` is true between two of
  // this thread's slices, returns false once the slices under way have ended.
  template <typename Slice, typename Abort>
  bool run(std::uint32_t count, Slice& slice, Abort abort) {
    begin(
        count,
        [](void* slice_context, std::uint32_t i) { (*static_cast<Slice*>(slice_context))(i); },
        &slice);
    bool complete = true;
    for (std::uint32_t i = 0; claim(generation, i);) {
      if (abort()) {
        complete = false;
        break;
      }
      slice(i);
    }
    end();
    return complete;
  }

  // The same for body(i) at every index i in [begin, end), `slice_size`
  // indices per slice (a restart then costs at most the slices under way).
  template <typename Body, typename Abort>
  bool run_over(std::uint32_t begin, std::uint32_t end, std::uint32_t slice_size, Body body,
                Abort abort) {
    auto slice = [&](std::uint32_t s) {
      const std::uint32_t first = begin + s * slice_size;
      const std::uint32_t last = std::min(end, first + slice_size);
      for (std::uint32_t i = first; i < last; ++i) body(i);
    };
    return run((end - begin + slice_size - 1) / slice_size, slice, abort);
  }

  // [non-real-time] Blocks until no helper is queued or running.
  void settle() const;

 private:
  struct Helper final : PoolJob {
    SlicedPass* pass = nullptr;
    std::uint32_t generation = 0;
    void run() override { pass->help(generation); }
  };

  void begin(std::uint32_t count, SliceFunction function, void* context);
  // Takes the next slice of pass `of_generation`, if there is one left.
  bool claim(std::uint32_t of_generation, std::uint32_t& slice);
  void end();
  void help(std::uint32_t of_generation);

  // generation << 32 | slice count << 16 | next slice: one word, so that a
  // helper of an ended pass can never take a slice of the next one.
  std::atomic<std::uint64_t> work{0};
  std::atomic<std::int32_t> working{0};  // helpers between their claim and its end
  std::uint32_t generation = 0;          // [worker]
  SliceFunction function = nullptr;      // written before a pass is published
  void* context = nullptr;
  std::array<Helper, kHelpers> helpers;
};
}  // namespace Ovrin
