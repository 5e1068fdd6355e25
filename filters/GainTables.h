// Process-wide data shared by every gain computer:
//
// - the level grid: entry i is 10 log10(i / precision), the level of table entry
//   i in dB relative to the threshold. It depends on no setting, and computing
//   it is close to half of a plain rebuild.
// - the gain tables themselves. A table is read-only once shared, and one table
//   serves every gain computer whose curve settings are equal: instances with
//   the same settings never hold private copies. A table that no gain computer
//   uses any more stays for reuse among the few most recently dropped ones
//   (presets, a setting moved away and back) and is freed beyond those, always
//   off the audio thread.
//
// Both are immortal (allocated once, never destroyed), so that a process that
// exits with rebuilds running never frees what a worker reads.
#pragma once

#include "filters/WorkerPool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ovrin {
// [non-real-time] The grid for `precision` with at least `size` entries,
// computed on first use. The entries stay valid for the life of the process.
const double* level_grid(std::uint32_t precision, std::uint32_t size);

// What a table depends on: its shape and up to four curve settings, compared bit
// for bit (so that -0 and 0, or two NaNs, are told apart as the curve may).
struct GainTableKey {
  std::uint32_t table_size = 0;
  std::uint32_t precision = 0;
  std::array<double, 4> settings{};

  bool operator==(const GainTableKey& other) const;
};

// One table of a curve. Written only before it is shared; read by any number of
// audio threads afterwards. A uniform table (a curve with the same gain at every
// level, as the default curve's 1) holds that one entry instead of table_size
// equal ones: reading it gives the same gains, and a new instance with the
// default settings costs no 2 MiB.
class SharedGainTable {
 public:
  SharedGainTable(const GainTableKey& key, bool uniform);

  const GainTableKey& key() const { return key_; }
  bool uniform() const { return uniform_; }
  // The entries held: table_size, or 1 when uniform.
  std::uint32_t entry_count() const { return uniform_ ? 1 : key_.table_size; }
  const double* entries() const { return entries_.get(); }
  // [builder, before `GainTableCache::share`] The entries to fill.
  double* entries_to_fill() { return entries_.get(); }

 private:
  friend class GainTableCache;
  GainTableKey key_;
  bool uniform_;
  std::unique_ptr<double[]> entries_;      // not cleared: the builder writes every entry
  std::atomic<std::int32_t> users_{0};     // gain computers holding it
  std::atomic<std::uint64_t> dropped_{0};  // when the last user let go, for reuse order
};

class GainTableCache {
 public:
  // Unused tables kept for reuse; more are freed, the longest unused first.
  static constexpr std::size_t kUnusedKept = 4;

  static GainTableCache& instance();

  // [non-real-time] The shared table for `key` with one more user, or null.
  const SharedGainTable* acquire(const GainTableKey& key);
  // [non-real-time] Shares a filled table and returns it with one user; when an
  // equal table was shared meanwhile, that one is returned and `filled` freed.
  const SharedGainTable* share(std::unique_ptr<SharedGainTable> filled);
  // [any-thread; real-time safe] One user lets go. Nothing is freed here: a
  // table left unused is reclaimed by a pool worker.
  void release(const SharedGainTable* table);
  // [non-real-time] The same, and the unused tables beyond the kept ones are
  // freed before it returns, so that a destroyed instance leaves a settled cache.
  void release_and_reclaim(const SharedGainTable* table);

  // [non-real-time] Frees the unused tables beyond kUnusedKept now.
  void reclaim();
  // [any-thread] Tables held (shared and unused), for tests and benchmarks.
  std::size_t table_count() const;

 private:
  GainTableCache() = default;
  struct Reclaimer final : PoolJob {
    void run() override;
  };

  std::vector<std::unique_ptr<SharedGainTable>> tables;  // under the tables' lock
  std::atomic<std::uint64_t> drops{0};
  // Tables with no user; a worker is woken only when there are more than kept.
  std::atomic<std::int64_t> unused{0};
  std::atomic<bool> reclaim_queued{false};
  Reclaimer reclaimer;
};
}  // namespace Ovrin
