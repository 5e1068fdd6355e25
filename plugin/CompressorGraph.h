// The compressor's signal graph: eight filters wired once, and the conversion of
// each parameter's plain value into the setting of the filter it controls.
//
//   in ──► power ──► attack/release ──► gain curve ──► apply gain ──► volume ──► dry/wet ──► out
//    │                                                  ▲ (signal)               ▲ (dry)
//    └──────────────────────────────────────────────────┴────────────────────────┘
//
// Per sample: out = w * (m * g(e(p(x))) * x) + (1 - w) * x.
//
// A block that reads a gain table runs the eight filters' rules in one loop
// over the buffers a ready pass readies; any other block pulls the graph, a
// pass per filter. The samples are the same.
//
// Threads: not thread-safe; the owner serialises every call (the plug-in does so
// under its instance mutex). `process` and `apply` are real-time safe once the
// longest block has been seen: curve settings only store their value, and
// tables are built by the process-wide worker pool (or waited for offline).
#pragma once

#include "filters/ApplyGainFilter.h"
#include "filters/AttackReleaseFilter.h"
#include "filters/DryWetFilter.h"
#include "filters/GainColoredCompressorFilter.h"
#include "filters/PointerFilters.h"
#include "filters/PowerFilter.h"
#include "filters/VolumeFilter.h"
#include "plugin/GainReductionMeter.h"

#include <cstdint>
#include <vector>

namespace Ovrin {
// Parameter indices; also the host ids and the order in presets and saved state.
enum CompressorParameter : std::int32_t {
  kPower = 0,   // ms, averaging time of the power estimate
  kAttack,      // ms
  kRelease,     // ms
  kThreshold,   // dB (power)
  kSlope,       // compression ratio
  kSoftness,    // knee softness as a base-10 exponent
  kColor,       // height of the color bump
  kQuality,     // narrowness of the color bump
  kMakeupGain,  // dB
  kDryWet,      // share of the processed signal
  kParameterCount
};

// The filters that hold the parameters' settings and the detector's running
// state, in any graph built of them (the power estimator may be a linked one):
// one conversion of plain values into filter settings, and one reset of that
// state, for every such graph. The references are named as the graphs name
// their members.
struct CompressorControls {
  PowerFilter<double>& power_filter;
  AttackReleaseFilter<double>& attack_release_filter;
  GainColoredCompressorFilter<double>& gain_compressor_filter;
  VolumeFilter<double>& volume_filter;
  DryWetFilter<double>& dry_wet_filter;

  // See CompressorGraph::apply.
  void apply(std::int32_t index, double value, double sample_rate) const;
  // The three time factors at a graph rate, in the order memory, release, attack.
  void set_times(double power_ms, double attack_ms, double release_ms, double rate) const;
  // See CompressorGraph::clear_state and clear_state_in_place.
  void clear_state() const;
  void clear_state_in_place() const;
};

// [non-real-time] Calls `pull(silence, scratch)` once with two arrays of
// `frames` samples, zeros to read and room to write: a graph's `prepare` pulls
// its longest block through them before the audio thread does. Nothing when
// `frames` is not positive.
template <typename Pull>
void with_silent_block(std::int64_t frames, Pull&& pull) {
  if (frames <= 0) return;
  const std::vector<double> silence(static_cast<std::size_t>(frames), 0.0);
  std::vector<double> scratch(silence.size());
  pull(silence.data(), scratch.data());
}

class CompressorGraph {
 public:
  // 2^18 entries, 64 per unit of normalised level: up to 36 dB over the threshold.
  static constexpr std::uint32_t kTableSize = 262144;
  static constexpr std::uint32_t kTablePrecision = 64;

  // Builds and connects the graph; rates stay 0 until `set_rate`.
  CompressorGraph();

  // Factor of a one-pole smoother with time constant `ms` at `rate` Hz:
  // exp(-1000 / (ms * rate)); a "Power" time of 0 means no averaging.
  static double time_factor(double ms, double rate);
  static double power_memory_factor(double ms, double rate);

  // Re-rates every filter (each rebuilds) when `rate` differs from the graph's,
  // then recomputes the three time factors from the given times. Returns
  // whether the rate changed.
  bool set_rate(std::int32_t rate, double power_ms, double attack_ms, double release_ms);
  std::int32_t rate() const { return out_filter.get_output_rate(); }

  // Forgets the running power and envelope state.
  void clear_state();
  // [real-time] The same, keeping every buffer: the next block gives what it
  // would after `clear_state` and `prepare`, and nothing is allocated.
  void clear_state_in_place();

  // [non-real-time] Grows every buffer to `max_frames` now, so that blocks up
  // to that length never allocate on the audio thread. It pulls one block of
  // silence, which leaves a cleared graph exactly as it was (zeros in, zeros in
  // every history); call it right after `clear_state`.
  void prepare(std::int64_t max_frames);

  // Applies one parameter's plain value; `sample_rate` is the exact host rate.
  // Indices outside the parameter range are ignored.
  void apply(std::int32_t index, double value, double sample_rate);

  // [audio thread] Pulls one block from `input` into `output`. The filters read
  // the caller's input where it is, and the sink writes the output only once
  // every other filter of the block is done, so the two may be the same array
  // (in-place processing). Publishes the block's gain reduction to the meter.
  void process(const double* input, double* output, std::int64_t frames);

  const GainReductionMeter& meter() const { return gain_reduction; }
  // Whether a block that reads a gain table may run all filters in one loop
  // (the default) instead of one pass per filter; the samples are the same.
  // For tests and benchmarks that compare the two.
  void allow_one_loop(bool allowed) { one_loop_allowed = allowed; }

  InPointerFilter<double> in_filter{nullptr, 1, 0, false};
  PowerFilter<double> power_filter{1};
  AttackReleaseFilter<double> attack_release_filter{1};
  GainColoredCompressorFilter<double> gain_compressor_filter{1, kTableSize, kTablePrecision};
  ApplyGainFilter<double> apply_gain_filter{1};
  VolumeFilter<double> volume_filter{1};
  DryWetFilter<double> dry_wet_filter{1};
  OutPointerFilter<double> out_filter{nullptr, 1, 0, false};

 private:
  CompressorControls controls() {
    return {power_filter, attack_release_filter, gain_compressor_filter, volume_filter,
            dry_wet_filter};
  }
  // [audio thread] A block that reads a gain table through `lookup`.
  void process_in_one_loop(const GainColoredCompressorFilter<double>::TableLookup& lookup,
                           double* output, std::int64_t frames);

  GainReductionMeter gain_reduction;
  bool one_loop_allowed = true;
};
}  // namespace Ovrin
