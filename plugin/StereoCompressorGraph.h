// The linked stereo compressor's signal graph: the mono graph's filters and
// order of operations, with one detector for both channels and one gain for
// both.
//
//   left ─────────────────────────────────────► apply gain ─► volume ─┬► dry/wet ─► left
//   right ────────────────────────────────────► apply gain ─► volume ─┴► dry/wet ─► right
//                                                  ▲ ▲ (one gain)          ▲ (dry)
//   key left ──┐                                   │ │
//              ├─► linked power ─► attack/release ─► gain curve
//   key right ─┘
//
// The key (detector) channels are the main input's (the power estimate is
// connected to the main sources), or the sidechain's when "Sidechain" is
// External and the host gave a sidechain (it is connected to the sidechain
// sources instead, from the block on where that changes). The detector sees,
// per sample, the mean of the squares of the two key channels; a mono
// sidechain is both key channels at once.
//
// A pass visits a filter once per path from the last one, so each channel
// has a gain and a makeup filter of its own (the right one takes the left
// one's setting): two ports of one filter fed by one multi-port filter would
// double every visit above them.
//
// Fed the same signal on both channels, each output channel is bit for bit
// what the mono graph outputs for that signal; so is a sidechain that carries
// the main signal.
//
// Threads: as the mono graph, the owner serialises every call; `process` and
// `apply` are real-time safe once the longest block has been seen. The meter
// is read from any thread without a lock.
#pragma once

#include "filters/ApplyGainFilter.h"
#include "filters/AttackReleaseFilter.h"
#include "filters/DryWetFilter.h"
#include "filters/GainColoredCompressorFilter.h"
#include "filters/LinkedPowerFilter.h"
#include "filters/PointerFilters.h"
#include "filters/VolumeFilter.h"
#include "plugin/CompressorGraph.h"
#include "plugin/GainReductionMeter.h"

#include <cstdint>

namespace Ovrin {
// The stereo plug-in's parameters: the mono's, then these.
enum StereoCompressorParameter : std::int32_t {
  kSidechain = kParameterCount,  // 0 Internal (main input), 1 External (sidechain)
  kStereoParameterCount
};

class StereoCompressorGraph {
 public:
  static constexpr std::int32_t kChannels = 2;

  StereoCompressorGraph();

  // As CompressorGraph::set_rate.
  bool set_rate(std::int32_t rate, double power_ms, double attack_ms, double release_ms);
  std::int32_t rate() const { return dry_wet_filter.get_output_rate(); }
  void clear_state();
  // [real-time] As CompressorGraph::clear_state_in_place.
  void clear_state_in_place();
  // [non-real-time] As CompressorGraph::prepare (the meter reads 0 after it).
  void prepare(std::int64_t max_frames);

  // The mono's parameters convert exactly as in the mono graph; "Sidechain"
  // above one half selects External. Other indices are ignored.
  void apply(std::int32_t index, double value, double sample_rate);

  // [audio thread] One block: `main` and `output` hold the left and right
  // arrays of `frames` samples; an output may be the same memory as an input.
  // `sidechain` holds `sidechain_channels` arrays (1 for a mono sidechain, 2
  // for stereo), or is null (or the count 0) while the host gives none; its
  // arrays are read only when "Sidechain" is External. Publishes the block's
  // gain reduction to the meter.
  void process(const double* const* main, double* const* output, std::int64_t frames,
               const double* const* sidechain = nullptr, std::int32_t sidechain_channels = 0);

  const GainReductionMeter& meter() const { return gain_reduction; }
  GainReductionMeter& meter() { return gain_reduction; }

  InPointerFilter<double> left_in{nullptr, 1, 0, false};
  InPointerFilter<double> right_in{nullptr, 1, 0, false};
  InPointerFilter<double> sidechain_left_in{nullptr, 1, 0, false};
  InPointerFilter<double> sidechain_right_in{nullptr, 1, 0, false};
  LinkedPowerFilter<double> power_filter{kChannels};
  AttackReleaseFilter<double> attack_release_filter{1};
  GainColoredCompressorFilter<double> gain_compressor_filter{1, CompressorGraph::kTableSize,
                                                             CompressorGraph::kTablePrecision};
  // (gain, left) and (gain, right): one gain for both channels.
  ApplyGainFilter<double> apply_gain_left{1};
  ApplyGainFilter<double> apply_gain_right{1};
  // Makeup per channel: the parameter conversions set the left one, and
  // `apply` the right one with the same value.
  VolumeFilter<double> volume_filter{1};
  VolumeFilter<double> volume_right{1};
  // Pairs (processed, dry) per channel. The graph's last filter: `process`
  // pulls it and copies its two blocks into the caller's arrays, which need
  // not lie in one array as a sink's channels do.
  DryWetFilter<double> dry_wet_filter{kChannels};

 private:
  // The parameter conversions, with the makeup filter of one channel.
  CompressorControls controls(VolumeFilter<double>& volume) {
    return {power_filter, attack_release_filter, gain_compressor_filter, volume, dry_wet_filter};
  }
  // One block with detection from `key` (`key_channels` arrays, the first
  // not null), or from the main input when `key` is null.
  void pull(const double* const* main, double* const* output, std::int64_t frames,
            const double* const* key, std::int32_t key_channels);
  // Connects the power estimate to these sources, unless it already is.
  void connect_key(InPointerFilter<double>* left, InPointerFilter<double>* right);

  bool external = false;
  InPointerFilter<double>* key_left = nullptr;
  InPointerFilter<double>* key_right = nullptr;
  GainReductionMeter gain_reduction;
};
}  // namespace Ovrin
