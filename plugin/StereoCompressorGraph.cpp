#include "plugin/StereoCompressorGraph.h"

#include <algorithm>
#include <vector>

namespace Ovrin {
StereoCompressorGraph::StereoCompressorGraph() {
  // All rates are still 0, so every rate check of the connections passes.
  power_filter.connect_input(0, &key_left_in, 0);
  power_filter.connect_input(1, &key_right_in, 0);
  attack_release_filter.connect_input(0, &power_filter, 0);
  gain_compressor_filter.connect_input(0, &attack_release_filter, 0);
  apply_gain_filter.connect_input(0, &gain_compressor_filter, 0);
  apply_gain_filter.connect_input(1, &left_in, 0);
  apply_gain_filter.connect_input(2, &gain_compressor_filter, 0);
  apply_gain_filter.connect_input(3, &right_in, 0);
  volume_filter.connect_input(0, &apply_gain_filter, 0);
  volume_filter.connect_input(1, &apply_gain_filter, 1);
  dry_wet_filter.connect_input(0, &volume_filter, 0);  // processed left
  dry_wet_filter.connect_input(1, &left_in, 0);        // dry left
  dry_wet_filter.connect_input(2, &volume_filter, 1);  // processed right
  dry_wet_filter.connect_input(3, &right_in, 0);       // dry right
}

bool StereoCompressorGraph::set_rate(std::int32_t new_rate, double power_ms, double attack_ms,
                                     double release_ms) {
  if (new_rate == rate()) return false;
  BaseFilter* const filters[] = {&left_in,
                                 &right_in,
                                 &key_left_in,
                                 &key_right_in,
                                 &power_filter,
                                 &attack_release_filter,
                                 &gain_compressor_filter,
                                 &apply_gain_filter,
                                 &volume_filter,
                                 &dry_wet_filter};
  for (BaseFilter* filter : filters) {
    filter->set_input_rate(new_rate);
    filter->set_output_rate(new_rate);
  }
  controls().set_times(power_ms, attack_ms, release_ms, static_cast<double>(new_rate));
  return true;
}

void StereoCompressorGraph::clear_state() {
  power_filter.rebuild();
  attack_release_filter.rebuild();
}

void StereoCompressorGraph::prepare(std::int64_t max_frames) {
  if (max_frames <= 0) return;
  const std::vector<double> silence(static_cast<std::size_t>(max_frames), 0.0);
  std::vector<double> left(silence.size()), right(silence.size());
  const double* main[] = {silence.data(), silence.data()};
  double* output[] = {left.data(), right.data()};
  // Sized through both key paths alike: they are the same filters either way.
  process(main, output, max_frames);
}

void StereoCompressorGraph::apply(std::int32_t index, double value, double sample_rate) {
  if (index == kSidechain)
    external = value > 0.5;
  else
    controls().apply(index, value, sample_rate);
}

void StereoCompressorGraph::process(const double* const* main, double* const* output,
                                    std::int64_t frames, const double* const* sidechain,
                                    std::int32_t sidechain_channels) {
  if (frames <= 0) return;
  const bool keyed =
      external && sidechain != nullptr && sidechain_channels > 0 && sidechain[0] != nullptr;
  const double* key_left = keyed ? sidechain[0] : main[0];
  const double* key_right = main[1];
  if (keyed)
    key_right = (sidechain_channels > 1 && sidechain[1] != nullptr) ? sidechain[1] : sidechain[0];
  left_in.set_buffer(main[0], frames);
  right_in.set_buffer(main[1], frames);
  key_left_in.set_buffer(key_left, frames);
  key_right_in.set_buffer(key_right, frames);
  dry_wet_filter.process(frames);
  // Every reader of the inputs has run: in-place outputs may be written now.
  std::copy_n(dry_wet_filter.get_output_buffer(0), frames, output[0]);
  std::copy_n(dry_wet_filter.get_output_buffer(1), frames, output[1]);
  gain_reduction.publish(static_cast<float>(
      block_gain_reduction_db(gain_compressor_filter.get_output_buffer(0), frames)));
}
}  // namespace Ovrin
