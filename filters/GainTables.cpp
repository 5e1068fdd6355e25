#include "filters/GainTables.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <utility>

namespace Ovrin {
namespace {
std::mutex& tables_lock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}
}  // namespace

bool GainTableKey::operator==(const GainTableKey& other) const {
  if (table_size != other.table_size || precision != other.precision) return false;
  for (std::size_t i = 0; i < settings.size(); ++i)
    if (std::bit_cast<std::uint64_t>(settings[i]) !=
        std::bit_cast<std::uint64_t>(other.settings[i]))
      return false;
  return true;
}

const double* level_grid(std::uint32_t precision, std::uint32_t size) {
  struct Grid {
    std::uint32_t precision;
    std::uint32_t size;
    std::unique_ptr<const double[]> levels;
  };
  // Grids are handed out by pointer, so none is ever freed: a longer one for
  // the same precision is added beside the shorter one.
  static std::vector<Grid>& grids = *new std::vector<Grid>;
  const std::lock_guard<std::mutex> lock(tables_lock());
  for (const Grid& grid : grids)
    if (grid.precision == precision && grid.size >= size) return grid.levels.get();
  // Not zeroed first: the pass writes every entry, and zeroing 2 MiB on this
  // thread alone would delay the pass's start by about a millisecond.
  auto levels = std::make_unique_for_overwrite<double[]>(size);
  const auto entries_per_unit = static_cast<double>(precision);
  // The same expression as the curve's level of u = i / precision, so that a
  // table built from the grid equals the curve bit for bit. A logarithm per
  // entry makes this the longest part of a process's first table, which a
  // render or an activation waits for: it is shared out to idle workers, in
  // slices, like the table itself. (Under the lock: one grid at a time.)
  static SlicedPass& pass = *new SlicedPass;
  double* const out = levels.get();
  pass.run_over(
      0, size, 8192,
      [&](std::uint32_t i) { out[i] = 10 * std::log10(static_cast<double>(i) / entries_per_unit); },
      [] { return false; });
  grids.push_back({precision, size, std::move(levels)});
  return grids.back().levels.get();
}

SharedGainTable::SharedGainTable(const GainTableKey& key, bool uniform)
    : key_(key), uniform_(uniform), entries_(new double[uniform ? 1 : key.table_size]) {}

GainTableCache& GainTableCache::instance() {
  static GainTableCache& cache = *new GainTableCache;
  return cache;
}

const SharedGainTable* GainTableCache::acquire(const GainTableKey& key) {
  const std::lock_guard<std::mutex> lock(tables_lock());
  for (const auto& table : tables)
    if (table->key_ == key) {
      if (table->users_.fetch_add(1) == 0) unused.fetch_sub(1);
      return table.get();
    }
  return nullptr;
}

const SharedGainTable* GainTableCache::share(std::unique_ptr<SharedGainTable> filled) {
  const std::lock_guard<std::mutex> lock(tables_lock());
  for (const auto& table : tables)
    if (table->key_ == filled->key_) {
      if (table->users_.fetch_add(1) == 0) unused.fetch_sub(1);
      return table.get();
    }
  filled->users_.store(1);
  tables.push_back(std::move(filled));
  return tables.back().get();
}

void GainTableCache::release(const SharedGainTable* table) {
  auto& shared = const_cast<SharedGainTable&>(*table);
  // Stamped before letting go: once the count is 0 the reclaimer may free it.
  shared.dropped_.store(drops.fetch_add(1) + 1);
  if (shared.users_.fetch_sub(1) != 1) return;
  if (unused.fetch_add(1) + 1 <= static_cast<std::int64_t>(kUnusedKept)) return;
  if (!reclaim_queued.exchange(true)) WorkerPool::instance().submit(reclaimer);
}

void GainTableCache::release_and_reclaim(const SharedGainTable* table) {
  release(table);
  reclaim();
}

void GainTableCache::Reclaimer::run() {
  GainTableCache& cache = GainTableCache::instance();
  cache.reclaim_queued.store(false);  // a drop from here on queues another pass
  cache.reclaim();
}

void GainTableCache::reclaim() {
  std::vector<std::unique_ptr<SharedGainTable>> freed;
  {
    const std::lock_guard<std::mutex> lock(tables_lock());
    // A user can only be added under this lock, so an unused table seen here
    // stays unused until it is freed.
    for (;;) {
      std::size_t unused_now = 0;
      auto oldest = tables.end();
      for (auto it = tables.begin(); it != tables.end(); ++it) {
        if ((*it)->users_.load() != 0) continue;
        ++unused_now;
        if (oldest == tables.end() || (*it)->dropped_.load() < (*oldest)->dropped_.load())
          oldest = it;
      }
      if (unused_now <= kUnusedKept) break;
      freed.push_back(std::move(*oldest));
      tables.erase(oldest);
      unused.fetch_sub(1);
    }
  }
  // `freed` goes out of scope here, outside the lock.
}

std::size_t GainTableCache::table_count() const {
  const std::lock_guard<std::mutex> lock(tables_lock());
  return tables.size();
}
}  // namespace Ovrin
