// Ovrin dynamics: gain computer over a precomputed curve table.
//
// Turns a level (linear power) into a linear gain. The curve is the derived
// class's `compute_gain(u)` of the normalised level u = x / threshold. The audio
// path reads a table of the curve at u = i / precision, i < table_size, picking
// the grid point at or below u; levels beyond the table (and NaN) take the last
// entry. The table does not depend on the threshold.
//
// Real-time design: a curve setter (`set_ratio`, and the derived class's) may be
// called from the audio thread. It stores the value and hands the rebuild to the
// process-wide worker pool (filters/WorkerPool.h): nothing is allocated, no lock
// is taken and nobody waits. While a rebuild runs, `process_block` evaluates the
// curve directly for every sample, so it never reads a half-written table. A
// setting changed while a rebuild runs restarts it from entry 0; a burst of
// changes never queues work.
//
// Threads: setters and `process_block` must be serialised by the caller (the
// owner's lock); the worker reads the curve settings concurrently, so they are
// atomics. `wait_for_recompute` and destruction block and are not for the
// audio thread.
#pragma once

#include "filters/TypedBaseFilter.h"
#include "filters/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Ovrin {
template <typename DataType_>
class GainFilter : public TypedBaseFilter<DataType_>, private PoolJob {
 public:
  using DataType = DataType_;

  GainFilter(std::int32_t channels, std::uint32_t table_size, std::uint32_t precision);
  ~GainFilter() override;

  // [owner thread] Threshold as a linear power ratio, > 0. Applies from the next
  // block; the table is not touched.
  void set_threshold(DataType threshold);
  // [owner thread, real-time safe] Compression ratio, > 0; starts a rebuild.
  void set_ratio(DataType ratio);

  // Fills the table with the current settings, starting over whenever a setter
  // asks for a restart. Run by the worker; a derived constructor calls it
  // directly for the first fill.
  virtual void recompute_table();
  // The curve at normalised level u. Reads the settings only; may run on the
  // worker and the audio thread at once.
  virtual DataType compute_gain(DataType u) const = 0;
  // [audio thread, while a rebuild runs] gains[j] = compute_gain(levels[j] *
  // threshold_reciprocal) for one block; a curve may override it to read its
  // settings once per block instead of once per sample, with the same values.
  virtual void compute_gains(const DataType* levels, DataType* gains, std::int64_t frames) const;

  // True from a curve setter until the table reflects every setting stored.
  bool is_recomputing() const { return job_state.load() != Idle; }
  // [non-real-time] Blocks until no rebuild is running.
  void wait_for_recompute() const;

  DataType get_threshold_reciprocal() const { return threshold_reciprocal; }
  DataType get_ratio() const { return ratio.load(); }
  std::uint32_t get_table_size() const { return table_size; }
  std::uint32_t get_precision() const { return precision; }
  const std::vector<DataType>& get_gain_table() const { return gain_table; }

 protected:
  void process_block(std::int64_t frames) override;

  // [owner thread, real-time safe] To be called by curve setters after they
  // stored their value: starts a rebuild, or restarts the one that runs.
  void start_recompute();
  // [non-real-time] Waits until no worker holds this filter's rebuild. A derived
  // curve calls it first thing in its destructor, because the worker calls the
  // derived curve; calling it again is harmless.
  void finish_rebuild();

  // [rebuild] For a `recompute_table` between entries: true when a setter asked
  // for a restart since the pass began (the request is taken), so the pass must
  // start over with freshly read settings.
  bool take_restart_request();
  // [rebuild] For a `recompute_table` after a complete pass: publishes the
  // table and returns true, or returns false when a restart was asked for
  // meanwhile (taken, as above). A direct fill outside a job returns true.
  bool finish_pass();

  // Rebuild state. "Running" and "RestartPending" mean recomputing; a single
  // atomic word makes "finish" and "a setter asked for a restart" mutually
  // exclusive, so no restart can slip in after the job's last check.
  enum JobState : std::int32_t {
    Idle = 0,
    Running = 1,
    RestartPending = 2,
  };

  DataType threshold_reciprocal = 1;
  std::atomic<DataType> ratio{1};
  const std::uint32_t table_size;
  const std::uint32_t precision;
  std::vector<DataType> gain_table;
  std::atomic<std::int32_t> job_state{Idle};

 private:
  // [worker thread] The pool's entry: one rebuild job.
  void run() final { recompute_table(); }
};

// ---------------------------------------------------------------------------
// Implementation

template <typename DataType_>
GainFilter<DataType_>::GainFilter(std::int32_t channels, std::uint32_t table_size_,
                                  std::uint32_t precision_)
    : TypedBaseFilter<DataType_>(channels, channels),
      table_size(table_size_),
      precision(precision_),
      gain_table(table_size_, DataType{0}) {
  WorkerPool::instance().add_owner();
}

template <typename DataType_>
GainFilter<DataType_>::~GainFilter() {
  finish_rebuild();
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
  ratio.store(ratio_);
  start_recompute();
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
  // check (or when this is a direct fill, with no job at all).
  std::int32_t running = Running;
  if (job_state.compare_exchange_strong(running, Idle)) return true;
  if (running == Idle) return true;
  return !take_restart_request();
}

template <typename DataType_>
void GainFilter<DataType_>::recompute_table() {
  const auto size = static_cast<DataType>(precision);
  do {
    for (std::uint32_t i = 0; i < table_size; ++i) {
      if (take_restart_request()) i = 0;
      gain_table[i] = compute_gain(static_cast<DataType>(i) / size);
    }
  } while (!finish_pass());
}

template <typename DataType_>
void GainFilter<DataType_>::wait_for_recompute() const {
  WorkerPool::instance().wait_until([this] { return job_state.load() == Idle; });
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
  if (job_state.load() != Idle) {
    for (std::int32_t port = 0; port < this->input_port_count; ++port)
      compute_gains(this->input_buffers[static_cast<std::size_t>(port)],
                    this->output_buffers[static_cast<std::size_t>(port)], frames);
    return;
  }

  // Truncation of v is defined only inside (-1, limit); anything else,
  // NaN included, takes the last entry without converting.
  const DataType reciprocal = threshold_reciprocal;
  const auto scale = static_cast<DataType>(precision);
  const DataType limit =
      std::min(static_cast<DataType>(table_size), static_cast<DataType>(2147483648.0));
  const std::uint32_t last = table_size - 1;
  const DataType* table = gain_table.data();
  for (std::int32_t port = 0; port < this->input_port_count; ++port) {
    const DataType* x = this->input_buffers[static_cast<std::size_t>(port)];
    DataType* y = this->output_buffers[static_cast<std::size_t>(port)];
    for (std::int64_t j = 0; j < frames; ++j) {
      const DataType v = scale * (x[j] * reciprocal);
      const bool inside = v > -1 && v < limit;
      const std::int32_t k = static_cast<std::int32_t>(inside ? v : 0);
      y[j] = table[inside ? static_cast<std::uint32_t>(k) : last];
    }
  }
}

extern template class GainFilter<double>;
}  // namespace Ovrin
