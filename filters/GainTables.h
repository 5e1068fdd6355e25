// Process-wide, read-mostly data shared by every gain computer's table rebuild:
//
// - the level grid: entry i is 10 log10(i / precision), the level of table entry
//   i in dB relative to the threshold. It depends on no setting, and computing
//   it is close to half of a plain rebuild.
// - a small cache of whole tables for recently used curve settings: the default
//   curve, the factory presets and a few recent user settings are the same for
//   every instance, and copying 2 MiB costs a small fraction of computing it.
//   Each gain computer still owns its table; the cache only fills it.
//
// Both are immortal (allocated once, never destroyed), so that a process that
// exits with rebuilds running never frees what a worker reads.
//
// Threads: any thread but the audio thread (both take a lock and may allocate).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Ovrin {
// [non-real-time] The grid for `precision` with at least `size` entries,
// computed on first use. The reference stays valid for the life of the process.
const std::vector<double>& level_grid(std::uint32_t precision, std::uint32_t size);

// What a table depends on: its shape and up to four curve settings, compared bit
// for bit (so that -0 and 0, or two NaNs, are told apart as the curve may).
struct GainTableKey {
  std::uint32_t table_size = 0;
  std::uint32_t precision = 0;
  std::array<double, 4> settings{};
};

class GainTableCache {
 public:
  static constexpr std::size_t kCapacity = 4;

  static GainTableCache& instance();

  // [non-real-time] Copies the cached table for `key` into `table` (of the
  // key's size) and returns true, or returns false and leaves it alone.
  bool copy_into(const GainTableKey& key, double* table);
  // [non-real-time] Remembers `table` for `key`, replacing the least recently
  // used entry. The first table (or one of another size) allocates every
  // entry's storage at once; after that, storing allocates nothing.
  void store(const GainTableKey& key, const double* table);

 private:
  GainTableCache() = default;
  struct Entry {
    GainTableKey key;
    std::vector<double> table;
    std::uint64_t last_use = 0;
  };
  Entry* find(const GainTableKey& key);

  std::array<Entry, kCapacity> entries;
  std::uint64_t uses = 0;
};
}  // namespace Ovrin
