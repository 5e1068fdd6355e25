// Ovrin dynamics: gain computer over a precomputed curve table.
//
// Turns a level (linear power) into a linear gain. The curve is the derived
// class's `compute_gain(u)` of the normalised level u = x / threshold. The audio
// path reads a table of the curve at u = i / precision, i < table_size, picking
// the grid point at or below u; levels beyond the table (and NaN) take the last
// entry. The table does not depend on the threshold.
//
// When tables are used: a curve setter (`set_ratio`, and the derived class's)
// may be called from the audio thread. It only stores the value and lets go of
// the table, which no longer matches; from then on `process_block` evaluates the
// curve directly, exactly. While the settings keep moving nothing is rebuilt:
// a table for a value replaced a block later would be wasted work. Once the
// curve settings have been still for kStillSpan frames, the block that ends
// the span asks for the table of those settings: from the process-wide shared
// tables (filters/GainTables.h) when another gain computer uses them, else
// built by the worker pool (filters/WorkerPool.h). In real time, blocks read
// it as soon as it is ready; with `set_waits_for_tables(true)` (offline) that
// block waits for it, so that the output depends on the settings and the block
// sizes only, never on a worker's timing. `make_table_ready` does the same at
// once, for set-up (activation) before the first block. Changes made after it
// but before the first frame (a host's initial values) belong to the start:
// the first block asks for their table at once, as if a span had ended.
//
// The audio thread never allocates, frees, locks or waits (unless offline):
// tables are allocated and freed by workers or by set-up calls.
//
// Threads: setters and `process_block` must be serialised by the caller (the
// owner's lock); the worker reads the curve settings concurrently, so they are
// atomics. `make_table_ready` and destruction block and are not for the
// audio thread.
#pragma once

#include "filters/GainTables.h"
#include "filters/TypedBaseFilter.h"
#include "filters/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>

namespace Ovrin {
template <typename DataType_>
class GainFilter : public TypedBaseFilter<DataType_>, private PoolJob {
 public:
  using DataType = DataType_;

  // Frames of unchanged curve settings before their table is asked for: long
  // enough that a setting drawn as a line (a new value every block) never
  // rebuilds, short enough (85 ms at 48 kHz) that a still setting soon reads
  // the table.
  static constexpr std::int64_t kStillSpan = 4096;

  GainFilter(std::int32_t channels, std::uint32_t table_size, std::uint32_t precision);
  ~GainFilter() override;

  // [owner thread] Threshold as a linear power ratio, > 0. Applies from the next
  // block; the table does not depend on it.
  void set_threshold(DataType threshold);
  // [owner thread, real-time safe] Compression ratio, > 0; a curve setting.
  void set_ratio(DataType ratio);

  // [owner thread] Offline: the block that ends a still span waits for its
  // table instead of going on with the direct curve.
  void set_waits_for_tables(bool wait) { waits_for_tables = wait; }
  // [owner thread, non-real-time] Makes the table of the current settings the
  // one blocks read from the next block on, waiting for it if need be.
  void make_table_ready();

  // [worker, or the thread of `make_table_ready`] Finds or builds the table of
  // the current settings and offers it to the audio path, starting over
  // whenever a setter asks for a restart.
  virtual void recompute_table();
  // What the table of the current settings depends on; equal keys, equal tables.
  virtual GainTableKey table_key() const;
  // The curve at normalised level u. Reads the settings only; may run on the
  // worker and the audio thread at once.
  virtual DataType compute_gain(DataType u) const = 0;
  // [audio thread, without a table] gains[j] = compute_gain(levels[j] *
  // threshold_reciprocal) for one block; a curve may override it to read its
  // settings once per block instead of once per sample, with the same values.
  virtual void compute_gains(const DataType* levels, DataType* gains, std::int64_t frames) const;

  // The table's rule for one level: a level in threshold units, scaled to
  // the table's precision, truncated to an entry. Truncation is defined only
  // inside (-1, limit); anything else, NaN included, takes the last entry
  // without converting.
  struct TableLookup {
    const DataType* entries;
    DataType reciprocal;  // of the threshold
    DataType scale;       // entries per unit of level
    DataType limit;       // the entry count, within the int32 range
    std::uint32_t last;
    std::uint32_t index(DataType level) const {
      const DataType v = scale * (level * reciprocal);
      const bool inside = v > -1 && v < limit;
      const std::int32_t k = static_cast<std::int32_t>(inside ? v : 0);
      return inside ? static_cast<std::uint32_t>(k) : last;
    }
    DataType operator()(DataType level) const { return entries[index(level)]; }
  };
  // [owner thread] For an owner that computes this filter's block inside a
  // loop of its own: when the block reads a table of more than one entry,
  // counts the block towards the still span as process_block does and
  // returns the table's rule. Otherwise nothing is counted and the block must
  // go through process_block, which alone asks for tables.
  std::optional<TableLookup> table_lookup_for_block(std::int64_t frames);

  // [owner thread] True when blocks read a table (of the current settings).
  bool uses_table() const { return table != nullptr; }
  // [owner thread] The table blocks read: empty while the curve is computed,
  // one entry when the curve is the same at every level.
  std::span<const DataType> get_gain_table() const {
    if (!table) return {};
    return {table->entries(), table->entry_count()};
  }

  DataType get_threshold_reciprocal() const { return threshold_reciprocal; }
  DataType get_ratio() const { return ratio.load(); }
  std::uint32_t get_table_size() const { return table_size; }
  std::uint32_t get_precision() const { return precision; }

 protected:
  void process_block(std::int64_t frames) override;

  // [owner thread, real-time safe] To be called by curve setters with the
  // setting's old and new value, after storing the new one: a real change lets
  // go of the table and starts a still span. An equal value (as a host sends
  // for a flat stretch of automation) changes nothing.
  void curve_setting_changed(DataType old_value, DataType new_value);
  // [non-real-time] Waits until no worker holds this filter's rebuild. A derived
  // curve calls it first thing in its destructor, because the worker calls the
  // derived curve; calling it again is harmless.
  void finish_rebuild();

  // [rebuild] For a `recompute_table` between entries: true when a setter asked
  // for a restart since the pass began (the request is taken), so the pass must
  // start over with freshly read settings.
  bool take_restart_request();
  // [rebuild] Offers a shared table (with one user, which passes to this
  // filter) to the audio path; an earlier offer not yet taken is dropped.
  void offer_table(const SharedGainTable* offered);
  // [rebuild] For a `recompute_table` after a complete pass: returns true, or
  // false when a restart was asked for meanwhile (taken, as above). A direct
  // call outside a job returns true.
  bool finish_pass();

  // Rebuild state. "Running" and "RestartPending" mean a job is under way; a
  // single atomic word makes "finish" and "a setter asked for a restart"
  // mutually exclusive, so no restart can slip in after the job's last check.
  enum JobState : std::int32_t {
    Idle = 0,
    Running = 1,
    RestartPending = 2,
  };

  DataType threshold_reciprocal = 1;
  std::atomic<DataType> ratio{1};
  const std::uint32_t table_size;
  const std::uint32_t precision;
  std::atomic<std::int32_t> job_state{Idle};

 private:
  // [worker] The pool's entry: one rebuild job.
  void run() final { recompute_table(); }
  // [owner thread] Asks a worker for the table of the current settings.
  void start_recompute();
  // [owner thread, real-time safe] Takes an offered table if it is the one of
  // the current settings; drops it otherwise.
  void take_offered_table();
  void drop_table();
  // [owner thread] A block of `frames` towards the still span.
  void count_block(std::int64_t frames);
  // [owner thread, with a table]
  TableLookup table_lookup() const;

  const SharedGainTable* table = nullptr;                // [owner thread] read by blocks
  std::atomic<const SharedGainTable*> offered{nullptr};  // from the rebuild to the owner
  std::int64_t still_frames = 0;                         // [owner thread] since the last change
  bool starting = false;                                 // [owner thread] no frame since set-up
  bool requested = false;                                // [owner thread] this still span's
  bool waits_for_tables = false;                         // [owner thread]
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
GainFilter<DataType_>::GainFilter(std::int32_t channels, std::uint32_t table_size_,
                                  std::uint32_t precision_)
    : TypedBaseFilter<DataType_>(channels, channels),
      table_size(table_size_),
      precision(precision_) {
  WorkerPool::instance().add_owner();
}

template <typename DataType_>
GainFilter<DataType_>::~GainFilter() {
  finish_rebuild();
  GainTableCache& cache = GainTableCache::instance();
  if (table) cache.release_and_reclaim(table);
  if (const SharedGainTable* unused = offered.exchange(nullptr)) cache.release_and_reclaim(unused);
  WorkerPool::instance().remove_owner();
}

template <typename DataType_>
void GainFilter<DataType_>::set_threshold(DataType threshold) {
  if (threshold <= 0) throw std::out_of_range("Threshold factor must be strictly positive value");
  threshold_reciprocal = 1 / threshold;
}

template <typename DataType_>
void GainFilter<DataType_>::set_ratio(DataType ratio_) {
  if (ratio_ <= 0) throw std::out_of_range("Ratio factor must be higher than 0");
  curve_setting_changed(ratio.exchange(ratio_), ratio_);
}

template <typename DataType_>
GainTableKey GainFilter<DataType_>::table_key() const {
  return {table_size, precision, {ratio.load(), 0, 0, 0}};
}

template <typename DataType_>
void GainFilter<DataType_>::curve_setting_changed(DataType old_value, DataType new_value) {
  if (std::bit_cast<std::uint64_t>(old_value) == std::bit_cast<std::uint64_t>(new_value)) return;
  drop_table();
  still_frames = 0;
  requested = false;
}

template <typename DataType_>
void GainFilter<DataType_>::drop_table() {
  if (table) GainTableCache::instance().release(table);
  table = nullptr;
}

template <typename DataType_>
void GainFilter<DataType_>::start_recompute() {
  std::int32_t state = job_state.load();
  for (;;) {
    if (state == Idle) {
      if (job_state.compare_exchange_weak(state, Running)) {
        WorkerPool::instance().submit(*this);
        return;
      }
    } else if (state == Running) {
      if (job_state.compare_exchange_weak(state, RestartPending)) return;
    } else {
      return;  // a restart is already pending
    }
  }
}

template <typename DataType_>
bool GainFilter<DataType_>::take_restart_request() {
  std::int32_t restart = RestartPending;
  return job_state.load() == RestartPending && job_state.compare_exchange_strong(restart, Running);
}

template <typename DataType_>
bool GainFilter<DataType_>::finish_pass() {
  // The exchange fails exactly when a restart was asked for since the last
  // check (or when this is a direct call, with no job at all).
  std::int32_t running = Running;
  if (job_state.compare_exchange_strong(running, Idle)) return true;
  if (running == Idle) return true;
  return !take_restart_request();
}

template <typename DataType_>
void GainFilter<DataType_>::offer_table(const SharedGainTable* offer) {
  if (const SharedGainTable* stale = offered.exchange(offer))
    GainTableCache::instance().release_and_reclaim(stale);
}

template <typename DataType_>
void GainFilter<DataType_>::take_offered_table() {
  const SharedGainTable* offer = offered.exchange(nullptr);
  if (!offer) return;
  // An offer for settings changed since the rebuild read them is of no use.
  if (offer->key() == table_key()) {
    drop_table();
    table = offer;
  } else {
    GainTableCache::instance().release(offer);
  }
}

template <typename DataType_>
void GainFilter<DataType_>::recompute_table() {
  GainTableCache& cache = GainTableCache::instance();
  const auto size = static_cast<DataType>(precision);
  for (;;) {
    const GainTableKey key = table_key();
    const SharedGainTable* found = cache.acquire(key);
    if (!found) {
      auto fresh = std::make_unique<SharedGainTable>(key, false);
      DataType* entries = fresh->entries_to_fill();
      bool complete = true;
      for (std::uint32_t i = 0; i < table_size && complete; ++i) {
        if (take_restart_request()) complete = false;
        entries[i] = compute_gain(static_cast<DataType>(i) / size);
      }
      if (complete) found = cache.share(std::move(fresh));
    }
    if (found) offer_table(found);
    if (found && finish_pass()) return;
  }
}

template <typename DataType_>
void GainFilter<DataType_>::make_table_ready() {
  if (!table) {
    finish_rebuild();
    take_offered_table();
  }
  if (!table) {
    // No job is under way: this thread builds (or finds) the table itself.
    recompute_table();
    take_offered_table();
  }
  // Also when a table was already in place (taken by an earlier block, such as
  // the set-up's pass over the graph): what comes before the next frame still
  // belongs to the start, or the first blocks would depend on whether a worker
  // had finished before this call.
  requested = true;
  starting = true;
}

template <typename DataType_>
void GainFilter<DataType_>::finish_rebuild() {
  WorkerPool::instance().wait_until([this] { return !this->in_flight(); });
}

template <typename DataType_>
void GainFilter<DataType_>::compute_gains(const DataType* levels, DataType* gains,
                                          std::int64_t frames) const {
  const DataType reciprocal = threshold_reciprocal;
  for (std::int64_t j = 0; j < frames; ++j) gains[j] = compute_gain(reciprocal * levels[j]);
}

template <typename DataType_>
void GainFilter<DataType_>::process_block(std::int64_t frames) {
  if (!table) {
    take_offered_table();
    if (!table && (still_frames >= kStillSpan || starting)) {
      if (!requested) {
        requested = true;
        start_recompute();
      }
      if (waits_for_tables) {
        WorkerPool::instance().wait_until([this] { return job_state.load() == Idle; });
        take_offered_table();
      }
    }
  }
  count_block(frames);

  if (!table) {
    for (std::int32_t port = 0; port < this->input_port_count; ++port)
      compute_gains(this->input_buffers[static_cast<std::size_t>(port)],
                    this->output_buffers[static_cast<std::size_t>(port)], frames);
    return;
  }

  const TableLookup lookup = table_lookup();
  if (table->uniform()) {
    for (std::int32_t port = 0; port < this->input_port_count; ++port)
      std::fill_n(this->output_buffers[static_cast<std::size_t>(port)], frames, lookup.entries[0]);
    return;
  }
  // A piece's indices first, then its lookups: without a load that depends on
  // the sample, the index loop vectorises.
  constexpr std::int64_t kPiece = 128;
  std::uint32_t index[kPiece];
  for (std::int32_t port = 0; port < this->input_port_count; ++port) {
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    for (std::int64_t at = 0; at < frames; at += kPiece) {
      const std::int64_t count = std::min(kPiece, frames - at);
      for (std::int64_t j = 0; j < count; ++j) index[j] = lookup.index(x[at + j]);
      for (std::int64_t j = 0; j < count; ++j) y[at + j] = lookup.entries[index[j]];
    }
  }
}

template <typename DataType_>
typename GainFilter<DataType_>::TableLookup GainFilter<DataType_>::table_lookup() const {
  return {table->entries(), threshold_reciprocal, static_cast<DataType>(precision),
          std::min(static_cast<DataType>(table_size), static_cast<DataType>(2147483648.0)),
          table_size - 1};
}

template <typename DataType_>
std::optional<typename GainFilter<DataType_>::TableLookup>
GainFilter<DataType_>::table_lookup_for_block(std::int64_t frames) {
  if (!table || table->uniform()) return std::nullopt;
  count_block(frames);
  return table_lookup();
}

template <typename DataType_>
void GainFilter<DataType_>::count_block(std::int64_t frames) {
  still_frames = std::min(still_frames + frames, kStillSpan);
  if (frames > 0) starting = false;
}

extern template class GainFilter<double>;
}  // namespace Ovrin
