// The compressor's gain-reduction meter: what the gain computer took away in
// each block, handed from the audio thread to readers that must never wait
// for it (a host's output port or parameter, the editor's timer), and the
// ballistics that make the editor's needle readable.
#pragma once

#include <atomic>
#include <cstdint>

namespace Ovrin {
// The meter's range in dB. A gain of 0 (a color dip can cancel the compressor
// term) would be an infinite reduction; it reads as the top of the range.
inline constexpr double kGainReductionCeilingDb = 60;

// [any thread] The largest reduction that a block of linear gains makes, in
// dB: -20 log10 of the smallest gain magnitude, 0 when no gain is below 1,
// at most the ceiling. NaN gains are skipped; an empty block reads 0.
double block_gain_reduction_db(const double* gains, std::int64_t frames);

// One writer (the audio thread), lock-free readers.
class GainReductionMeter {
 public:
  // [audio thread] The reduction of the block just processed.
  void publish(float reduction_db) {
    latest_.store(reduction_db, std::memory_order_relaxed);
    float peak = peak_.load(std::memory_order_relaxed);
    while (reduction_db > peak &&
           !peak_.compare_exchange_weak(peak, reduction_db, std::memory_order_relaxed)) {
    }
  }
  // [audio thread] The reduction of the block of linear gains just computed.
  void publish_block(const double* gains, std::int64_t frames) {
    publish(static_cast<float>(block_gain_reduction_db(gains, frames)));
  }
  // [any thread] The reduction of the last block (0 before the first).
  float latest() const { return latest_.load(std::memory_order_relaxed); }
  // [the one timer that draws the meter] The largest reduction since its
  // previous call, so that a timer far slower than the blocks misses no peak.
  float take_peak() { return peak_.exchange(0, std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<float>::is_always_lock_free);
  std::atomic<float> latest_{0};
  std::atomic<float> peak_{0};
};

// [ui thread] The value a meter shows: it follows a rising reading at once
// and falls back towards a lower one exponentially, with the release time as
// its time constant, so that short reductions stay visible long enough to be
// read and the needle never jumps down.
class MeterBallistics {
 public:
  static constexpr double kDefaultReleaseSeconds = 0.3;

  explicit MeterBallistics(double release_seconds = kDefaultReleaseSeconds)
      : release_seconds_(release_seconds > 0 ? release_seconds : kDefaultReleaseSeconds) {}

  // Takes a reading `elapsed_seconds` after the previous one and returns the
  // value to show. A NaN reading, or an elapsed time that is not a positive
  // number, changes nothing.
  double update(double reading, double elapsed_seconds);
  double shown() const { return shown_; }
  void reset() { shown_ = 0; }

 private:
  double release_seconds_;
  double shown_ = 0;
};
}  // namespace Ovrin
