#include "plugin/StereoCompressorGraph.h"

#include <algorithm>

namespace Ovrin {
StereoCompressorGraph::StereoCompressorGraph() {
  // All rates are still 0, so every rate check of the connections passes.
  connect_key(&left_in, &right_in);
  attack_release_filter.connect_input(0, &power_filter, 0);
  gain_compressor_filter.connect_input(0, &attack_release_filter, 0);
  apply_gain_left.connect_input(0, &gain_compressor_filter, 0);  // the gain
  apply_gain_left.connect_input(1, &left_in, 0);                 // the dry signal
  apply_gain_right.connect_input(0, &gain_compressor_filter, 0);
  apply_gain_right.connect_input(1, &right_in, 0);
  volume_filter.connect_input(0, &apply_gain_left, 0);
  volume_right.connect_input(0, &apply_gain_right, 0);
  dry_wet_filter.connect_input(0, &volume_filter, 0);  // processed left
  dry_wet_filter.connect_input(1, &left_in, 0);        // dry left
  dry_wet_filter.connect_input(2, &volume_right, 0);   // processed right
  dry_wet_filter.connect_input(3, &right_in, 0);       // dry right
}

void StereoCompressorGraph::connect_key(InPointerFilter<double>* left,
                                        InPointerFilter<double>* right) {
  // Between blocks, at equal rates, without allocating: the estimate reads its
  // sources' blocks in place and keeps its own history across the change.
  if (left != key_left) power_filter.connect_input(0, left, 0);
  if (right != key_right) power_filter.connect_input(1, right, 0);
  key_left = left;
  key_right = right;
}

bool StereoCompressorGraph::set_rate(std::int32_t new_rate, double power_ms, double attack_ms,
                                     double release_ms) {
  if (new_rate == rate()) return false;
  BaseFilter* const filters[] = {&left_in,
                                 &right_in,
                                 &sidechain_left_in,
                                 &sidechain_right_in,
                                 &power_filter,
                                 &attack_release_filter,
                                 &gain_compressor_filter,
                                 &apply_gain_left,
                                 &apply_gain_right,
                                 &volume_filter,
                                 &volume_right,
                                 &dry_wet_filter};
  for (BaseFilter* filter : filters) {
    filter->set_input_rate(new_rate);
    filter->set_output_rate(new_rate);
  }
  controls(volume_filter).set_times(power_ms, attack_ms, release_ms, static_cast<double>(new_rate));
  return true;
}

// The state is the detector's: either channel's controls reach it.
void StereoCompressorGraph::clear_state() { controls(volume_filter).clear_state(); }

void StereoCompressorGraph::clear_state_in_place() {
  controls(volume_filter).clear_state_in_place();
}

void StereoCompressorGraph::prepare(std::int64_t max_frames) {
  with_silent_block(max_frames, [this, max_frames](const double* silence, double* scratch) {
    // Both channels write the one scratch array: nothing reads it back.
    const double* main[] = {silence, silence};
    double* output[] = {scratch, scratch};
    // Once through each source, the sidechain's too; zeros in leave zeros in
    // every history, whichever source fed them.
    pull(main, output, max_frames, main, kChannels);
    pull(main, output, max_frames, nullptr, 0);
  });
}

void StereoCompressorGraph::apply(std::int32_t index, double value, double sample_rate) {
  if (index == kSidechain) {
    external = value > 0.5;
    return;
  }
  controls(volume_filter).apply(index, value, sample_rate);
  if (index == kMakeupGain) controls(volume_right).apply(index, value, sample_rate);
}

void StereoCompressorGraph::process(const double* const* main, double* const* output,
                                    std::int64_t frames, const double* const* sidechain,
                                    std::int32_t sidechain_channels) {
  if (frames <= 0) return;
  const bool keyed =
      external && sidechain != nullptr && sidechain_channels > 0 && sidechain[0] != nullptr;
  pull(main, output, frames, keyed ? sidechain : nullptr, keyed ? sidechain_channels : 0);
}

void StereoCompressorGraph::pull(const double* const* main, double* const* output,
                                 std::int64_t frames, const double* const* key,
                                 std::int32_t key_channels) {
  left_in.set_buffer(main[0], frames);
  right_in.set_buffer(main[1], frames);
  if (key == nullptr) {
    connect_key(&left_in, &right_in);
  } else if (key_channels > 1 && key[1] != nullptr) {
    sidechain_left_in.set_buffer(key[0], frames);
    sidechain_right_in.set_buffer(key[1], frames);
    connect_key(&sidechain_left_in, &sidechain_right_in);
  } else {
    sidechain_left_in.set_buffer(key[0], frames);
    connect_key(&sidechain_left_in, &sidechain_left_in);
  }
  dry_wet_filter.process(frames);
  // Every reader of the inputs has run: in-place outputs may be written now.
  std::copy_n(dry_wet_filter.get_output_buffer(0), frames, output[0]);
  std::copy_n(dry_wet_filter.get_output_buffer(1), frames, output[1]);
  gain_reduction.publish_block(gain_compressor_filter.get_output_buffer(0), frames);
}
}  // namespace Ovrin
