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

void WorkerPool::add_owner() {
  static std::mutex& starting = *new std::mutex;
  const std::uint32_t cores = std::max(2u, std::thread::hardware_concurrency());
  const std::uint32_t wanted = std::clamp(owners.fetch_add(1) + 1, 1u, cores - 1);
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
  submitted.notify_one();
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
    submitted.notify_one();
  }
  return first;
}

void WorkerPool::work() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), kThreadName);  // how hosts and tools list it
#endif
  for (;;) {
    const std::uint32_t seen = submitted.load();
    PoolJob* job = take();
    if (!job) {
      submitted.wait(seen);
      continue;
    }
    job->run();
    // The last touch of the job: from here its owner may destroy it.
    job->submissions.fetch_sub(1);
    finished.fetch_add(1);
    finished.notify_all();
  }
}
}  // namespace Ovrin
