#include "filters/WorkerPool.h"

#include "support/Realtime.h"

#include <algorithm>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace Ovrin {
WorkerPool& WorkerPool::instance() {
  static WorkerPool& pool = *new WorkerPool;  // immortal, see the header
  return pool;
}

void WorkerPool::add_owner() { ensure_workers(owners.fetch_add(1) + 1); }

void WorkerPool::ensure_workers(std::uint32_t count) {
  static std::mutex& starting = *new std::mutex;
  // Read once per process: the count comes from the system's files, which
  // would cost every new instance more than the rest of its creation.
  static const std::uint32_t cores = std::max(2u, std::thread::hardware_concurrency());
  const std::uint32_t wanted = std::clamp(count, 1u, cores - 1);
  if (started.load() >= wanted) return;
  const std::lock_guard<std::mutex> lock(starting);
  while (started.load() < wanted) {
    std::thread([this] { work(); }).detach();
    started.fetch_add(1);
  }
}

void WorkerPool::submit(PoolJob& job) {
  job.submissions.fetch_add(1);
  PoolJob* head = queue.load();
  do job.next = head;
  while (!queue.compare_exchange_weak(head, &job));
  submitted.fetch_add(1);
  const RealtimeExemption waking_a_worker;
  atomic_notify_one(submitted);
}

// Takes the whole stack at once (an exchange, so no ABA), keeps its first job
// and gives the rest back, waking another worker for them.
PoolJob* WorkerPool::take() {
  PoolJob* first = queue.exchange(nullptr);
  if (!first) return nullptr;
  if (PoolJob* rest = first->next) {
    PoolJob* last = rest;
    while (last->next) last = last->next;
    PoolJob* head = queue.load();
    do last->next = head;
    while (!queue.compare_exchange_weak(head, rest));
    submitted.fetch_add(1);
    atomic_notify_one(submitted);
  }
  return first;
}

void WorkerPool::work() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), kThreadName);  // how hosts and tools list it
  // Batch scheduling: a worker woken by an audio thread (or woken to help a
  // rebuild) never preempts a running thread; it still gets its fair share.
  const sched_param batch{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
  // The first worker starts the ones a split pass uses, in the background of
  // the owner's creation: a new thread takes a while to get going, and a
  // process's first table (which an activation or a render waits for) would
  // otherwise run its first slices on one worker while the others start.
  ensure_workers(1 + static_cast<std::uint32_t>(SlicedPass::kHelpers));
  for (;;) {
    const std::uint32_t seen = submitted.load();
    PoolJob* job = take();
    if (!job) {
      atomic_wait(submitted, seen);
      continue;
    }
    job->run();
    // The last touch of the job: from here its owner may destroy it.
    job->submissions.fetch_sub(1);
    finished.fetch_add(1);
    atomic_notify_all(finished);
  }
}
SlicedPass::SlicedPass() {
  for (Helper& helper : helpers) helper.pass = this;
}

void SlicedPass::settle() const {
  WorkerPool::instance().wait_until([this] {
    for (const Helper& helper : helpers)
      if (helper.in_flight()) return false;
    return true;
  });
}

void SlicedPass::begin(std::uint32_t count, SliceFunction function_, void* context_) {
  WorkerPool::instance().ensure_workers(1 + static_cast<std::uint32_t>(kHelpers));
  function = function_;
  context = context_;
  ++generation;
  work.store(static_cast<std::uint64_t>(generation) << 32 | static_cast<std::uint64_t>(count)
                                                                << 16);
  // A helper still queued from an earlier pass will find its pass over.
  for (Helper& helper : helpers)
    if (!helper.in_flight()) {
      helper.generation = generation;
      WorkerPool::instance().submit(helper);
    }
}

bool SlicedPass::claim(std::uint32_t of_generation, std::uint32_t& slice) {
  std::uint64_t current = work.load();
  for (;;) {
    const auto next = static_cast<std::uint32_t>(current & 0xFFFF);
    const auto count = static_cast<std::uint32_t>((current >> 16) & 0xFFFF);
    if (static_cast<std::uint32_t>(current >> 32) != of_generation || next >= count) return false;
    if (work.compare_exchange_weak(current, current + 1)) {
      slice = next;
      return true;
    }
  }
}

void SlicedPass::end() {
  // No slice is handed out any more (next = count); then wait for the helpers
  // still computing one (at most one slice each).
  std::uint64_t current = work.load();
  while (!work.compare_exchange_weak(
      current, (current & ~std::uint64_t{0xFFFF}) | ((current >> 16) & 0xFFFF))) {
  }
  for (std::int32_t busy = working.load(); busy != 0; busy = working.load())
    atomic_wait(working, busy);
}

void SlicedPass::help(std::uint32_t of_generation) {
  for (;;) {
    working.fetch_add(1);  // before the claim: `end` waits for every claim that succeeds
    std::uint32_t slice = 0;
    const bool claimed = claim(of_generation, slice);
    if (claimed) function(context, slice);
    if (working.fetch_sub(1) == 1) atomic_notify_all(working);
    if (!claimed) return;
  }
}
}  // namespace Ovrin
