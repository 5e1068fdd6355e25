#include "filters/GainTables.h"

#include <algorithm>
#include <utility>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>

namespace Ovrin {
namespace {
std::mutex& tables_lock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}

bool same(const GainTableKey& a, const GainTableKey& b) {
  if (a.table_size != b.table_size || a.precision != b.precision) return false;
  for (std::size_t i = 0; i < a.settings.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a.settings[i]) != std::bit_cast<std::uint64_t>(b.settings[i]))
      return false;
  return true;
}
}  // namespace

const std::vector<double>& level_grid(std::uint32_t precision, std::uint32_t size) {
  struct Grid {
    std::uint32_t precision;
    std::unique_ptr<const std::vector<double>> levels;
  };
  // Grids are handed out by reference, so none is ever freed: a longer one for
  // the same precision is added beside the shorter one.
  static std::vector<Grid>& grids = *new std::vector<Grid>;
  const std::lock_guard<std::mutex> lock(tables_lock());
  for (const Grid& grid : grids)
    if (grid.precision == precision && grid.levels->size() >= size) return *grid.levels;
  auto levels = std::make_unique<std::vector<double>>(size);
  const auto entries_per_unit = static_cast<double>(precision);
  // The same expression as the curve's level of u = i / precision, so that a
  // table built from the grid equals the curve bit for bit.
  for (std::uint32_t i = 0; i < size; ++i)
    (*levels)[i] = 10 * std::log10(static_cast<double>(i) / entries_per_unit);
  grids.push_back({precision, std::move(levels)});
  return *grids.back().levels;
}

GainTableCache& GainTableCache::instance() {
  static GainTableCache& cache = *new GainTableCache;
  return cache;
}

GainTableCache::Entry* GainTableCache::find(const GainTableKey& key) {
  for (Entry& entry : entries)
    if (entry.key.table_size != 0 && same(entry.key, key)) return &entry;
  return nullptr;
}

bool GainTableCache::copy_into(const GainTableKey& key, double* table) {
  const std::lock_guard<std::mutex> lock(tables_lock());
  Entry* entry = find(key);
  if (!entry) return false;
  entry->last_use = ++uses;
  std::copy(entry->table.begin(), entry->table.end(), table);
  return true;
}

void GainTableCache::store(const GainTableKey& key, const double* table) {
  const std::lock_guard<std::mutex> lock(tables_lock());
  Entry* entry = find(key);
  if (entry) {
    entry->last_use = ++uses;
    return;
  }
  // All entries hold tables of one size, allocated (and written) together with
  // the first: the cache's memory is settled from then on, instead of growing
  // by a table whenever timing lets some other settings' table complete.
  if (entries.front().table.size() != key.table_size)
    for (Entry& slot : entries) {
      slot.key = {};
      slot.last_use = 0;
      slot.table.assign(key.table_size, 0.0);
    }
  entry = &*std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.last_use < b.last_use;
  });
  entry->key = key;
  entry->table.assign(table, table + key.table_size);
  entry->last_use = ++uses;
}
}  // namespace Ovrin
