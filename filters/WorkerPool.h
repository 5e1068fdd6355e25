// One small process-wide pool of worker threads for background jobs such as the
// gain computers' table rebuilds, instead of a thread per job owner.
//
// A job is an object of its owner's (no allocation per submission): `submit`
// pushes it onto a lock-free intrusive stack and wakes a worker with a futex
// notify, so the audio thread may call it. Workers start lazily, from owners'
// constructors, one per live owner up to one less than the core count (at least
// one): a single instance costs a single thread, and many share a few.
//
// The pool is immortal: it is allocated once and never destroyed, so that a
// process exiting (or a module unloading) with jobs still queued never runs a
// destructor under a live worker.
#pragma once

#include <atomic>
#include <cstdint>

namespace Ovrin {
class WorkerPool;

// A unit of background work. Not copyable; owned by whoever submits it.
class PoolJob {
 public:
  PoolJob() = default;
  PoolJob(const PoolJob&) = delete;
  PoolJob& operator=(const PoolJob&) = delete;

  // [worker thread] The job itself.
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
  // makes sure there are as many workers as live owners, capped at one less
  // than the core count (at least one). Workers, once started, stay.
  void add_owner();
  void remove_owner() { owners.fetch_sub(1); }
  std::uint32_t worker_count() const { return started.load(); }

  // [any thread, real-time safe] Queues `job` for a worker. The job must not be
  // queued already; it runs once per submission.
  void submit(PoolJob& job);

  // [non-real-time] Blocks until `done()` is true. `done` is re-checked each
  // time any job of the pool finishes, so it must turn true only through jobs
  // (or already be true).
  template <typename Done>
  void wait_until(Done done) const {
    for (std::uint32_t seen = finished.load(); !done(); seen = finished.load())
      finished.wait(seen);
  }

 private:
  WorkerPool() = default;
  void work();
  PoolJob* take();

  std::atomic<PoolJob*> queue{nullptr};   // intrusive stack of submitted jobs
  std::atomic<std::uint32_t> submitted{0};  // futex word: bumped by every submit
  mutable std::atomic<std::uint32_t> finished{0};  // futex word: bumped after every job
  std::atomic<std::uint32_t> owners{0};
  std::atomic<std::uint32_t> started{0};
};
}  // namespace Ovrin
