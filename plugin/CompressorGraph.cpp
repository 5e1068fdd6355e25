#include "plugin/CompressorGraph.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace Ovrin {
CompressorGraph::CompressorGraph() {
  // All rates are still 0, so every rate check of the connections passes.
  power_filter.connect_input(0, &in_filter, 0);
  attack_release_filter.connect_input(0, &power_filter, 0);
  gain_compressor_filter.connect_input(0, &attack_release_filter, 0);
  apply_gain_filter.connect_input(0, &gain_compressor_filter, 0);  // the gain
  apply_gain_filter.connect_input(1, &in_filter, 0);               // the dry signal
  volume_filter.connect_input(0, &apply_gain_filter, 0);
  dry_wet_filter.connect_input(0, &volume_filter, 0);  // processed
  dry_wet_filter.connect_input(1, &in_filter, 0);      // dry
  out_filter.connect_input(0, &dry_wet_filter, 0);
}

double CompressorGraph::time_factor(double ms, double rate) {
  return std::exp(-1000 / (ms * rate));
}

double CompressorGraph::power_memory_factor(double ms, double rate) {
  if (ms == 0) return 0.0;
  // At absurd rates (around 1e18 Hz and above) the factor rounds to 1, which
  // the power estimate refuses; the largest factor below 1 is the same
  // averaging for any signal such a rate can carry.
  return std::min(std::exp(-1000 / (rate * ms)), std::nextafter(1.0, 0.0));
}

bool CompressorGraph::set_rate(std::int32_t new_rate, double power_ms, double attack_ms,
                               double release_ms) {
  if (new_rate == rate()) return false;
  BaseFilter* const filters[] = {
      &in_filter,         &power_filter,  &attack_release_filter, &gain_compressor_filter,
      &apply_gain_filter, &volume_filter, &dry_wet_filter,        &out_filter};
  for (BaseFilter* filter : filters) {
    filter->set_input_rate(new_rate);
    filter->set_output_rate(new_rate);
  }
  controls().set_times(power_ms, attack_ms, release_ms, static_cast<double>(new_rate));
  return true;
}

void CompressorControls::set_times(double power_ms, double attack_ms, double release_ms,
                                   double rate) const {
  power_filter.set_memory(CompressorGraph::power_memory_factor(power_ms, rate));
  attack_release_filter.set_release(CompressorGraph::time_factor(release_ms, rate));
  attack_release_filter.set_attack(CompressorGraph::time_factor(attack_ms, rate));
}

void CompressorControls::clear_state() const {
  power_filter.rebuild();
  attack_release_filter.rebuild();
}

void CompressorControls::clear_state_in_place() const {
  power_filter.clear_histories();
  attack_release_filter.clear_histories();
}

void CompressorGraph::clear_state() { controls().clear_state(); }

void CompressorGraph::clear_state_in_place() { controls().clear_state_in_place(); }

void CompressorGraph::prepare(std::int64_t max_frames) {
  with_silent_block(max_frames, [this, max_frames](const double* silence, double* scratch) {
    process(silence, scratch, max_frames);
  });
}

void CompressorGraph::apply(std::int32_t index, double value, double sample_rate) {
  controls().apply(index, value, sample_rate);
}

void CompressorControls::apply(std::int32_t index, double value, double sample_rate) const {
  switch (index) {
    case kPower:
      power_filter.set_memory(CompressorGraph::power_memory_factor(value, sample_rate));
      break;
    case kAttack:
      attack_release_filter.set_attack(CompressorGraph::time_factor(value, sample_rate));
      break;
    case kRelease:
      attack_release_filter.set_release(CompressorGraph::time_factor(value, sample_rate));
      break;
    case kThreshold:
      gain_compressor_filter.set_threshold(std::pow(10.0, value / 10));
      break;
    case kSlope:
      gain_compressor_filter.set_ratio(value);
      break;
    case kSoftness:
      gain_compressor_filter.set_softness(std::pow(10.0, value));
      break;
    case kColor:
      gain_compressor_filter.set_color(value);
      break;
    case kQuality:
      gain_compressor_filter.set_quality(value);
      break;
    case kMakeupGain:
      volume_filter.set_volume_db(value);
      break;
    case kDryWet:
      dry_wet_filter.set_dry_wet(value);
      break;
    default:
      break;
  }
}

void CompressorGraph::process(const double* input, double* output, std::int64_t frames) {
  in_filter.set_buffer(input, frames);
  out_filter.set_buffer(output, frames);
  const auto lookup = frames > 0 && one_loop_allowed
                          ? gain_compressor_filter.table_lookup_for_block(frames)
                          : std::nullopt;
  if (lookup) {
    out_filter.ready_pass(frames);
    process_in_one_loop(*lookup, output, frames);
  } else {
    out_filter.process(frames);
  }
  gain_reduction.publish_block(gain_compressor_filter.get_output_buffer(0), frames);
}

void CompressorGraph::process_in_one_loop(
    const GainColoredCompressorFilter<double>::TableLookup& lookup, double* output,
    std::int64_t frames) {
  // Every filter's rule in the graph's order, in one loop: the recursions'
  // latency then hides the rest of each sample's work, where a pass per
  // filter adds it up. The power estimate, the envelope and the gains write
  // their blocks (the next block's recursions start from their ends; the
  // meter reads the gains). Apply-gain and volume are rules without memory
  // whose blocks nothing reads later: their values stay in registers, as
  // their stores would cost the loop about a fifth.
  //
  // The result goes to the dry/wet filter's block, which stays in this core's
  // cache, and the sink's copy follows the loop as in a pull. Stored straight
  // into the caller's array, whose lines may still sit in another core's
  // cache (a host's I/O thread), it could stall the recursions: renders then
  // took up to twice as long, now and then.
  const double* const x = in_filter.get_output_buffer(0);
  double* const gains = gain_compressor_filter.block_output(0);
  double* const mixed = dry_wet_filter.block_output(0);
  const double volume = volume_filter.get_volume();
  const double wet = dry_wet_filter.get_dry_wet();
  const double dry = 1 - wet;
  power_filter.process_levels(frames, [=, envelope = attack_release_filter.block_envelope()](
                                          std::int64_t j, double level) mutable {
    const double signal = x[j];
    const double gain = lookup(envelope(j, level));
    gains[j] = gain;
    const double processed =
        VolumeFilter<double>::step(ApplyGainFilter<double>::step(gain, signal), volume);
    mixed[j] = DryWetFilter<double>::step(processed, signal, wet, dry);
  });
  std::copy_n(mixed, frames, output);
}

}  // namespace Ovrin
