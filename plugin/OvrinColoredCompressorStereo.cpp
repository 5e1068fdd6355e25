/*
 * Runs the linked stereo graph behind the same hooks as the mono plug-in, with the same helpers
 * for parameters, reset, blocks and metering. Two things differ: a side chain may feed the
 * detection, and the saved state has a tagged record of its own. Saving copies the values under
 * the lock and then encodes them; restoring decodes either kind of record before the base class
 * applies it.
 */
#include "plugin/OvrinColoredCompressorStereo.h"

#include "plugin/CompressorEditor.h"
#include "plugin/OvrinColoredCompressor.h"
#include "plugin/Registration.h"
#include "plugin/StereoCompressorParameters.h"
#include "plugin/StereoStateRecord.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/InstanceLock.h"

namespace Ovrin {
OvrinColoredCompressorStereo::OvrinColoredCompressorStereo(
    const OvrinPlug::InstanceContext& context)
    : OvrinPlug::IPlug(context, stereo_plugin_config()) {
  declare_compressor_parameters(*this);
  // The switch is a list, so it is declared here and not through the shared numeric table.
  parameter(kSidechain)
      .declare_list(kSidechainDeclaration.name,
                    std::vector<std::string>(kSidechainDeclaration.values.begin(),
                                             kSidechainDeclaration.values.end()),
                    kSidechainDeclaration.default_index);
  install_editor(
      make_stereo_compressor_editor(*this, instance_context().module_handle, graph.meter()));
  for (const StereoFactoryPreset& preset : kStereoFactoryPresets)
    add_factory_preset_values(preset.name, preset.values);
  handle_reset();
}

OvrinColoredCompressorStereo::~OvrinColoredCompressorStereo() = default;

void OvrinColoredCompressorStereo::handle_reset() { reset_graph(graph, *this); }

void OvrinColoredCompressorStereo::handle_clear_running_state() { graph.clear_state_in_place(); }

void OvrinColoredCompressorStereo::handle_activate() {
  graph.gain_compressor_filter.make_table_ready();
}

void OvrinColoredCompressorStereo::apply_parameter(int index) {
  if (index >= 0 && index < kStereoParameterCount)
    graph.apply(index, parameter_value(index), sample_rate());
}

void OvrinColoredCompressorStereo::process_audio(double** inputs, double** outputs,
                                                 std::int32_t frames) {
  const int side_chain = live_side_chain_channels();
  // The side-chain channels follow the main ones in the same array: with two main inputs the key
  // starts at inputs[2]. With no live side chain the key is null and its channel count must not be
  // used to index it.
  const double* const* key = side_chain > 0 ? inputs + main_input_channel_count() : nullptr;
  pull_block(graph, *this, [&] { graph.process(inputs, outputs, frames, key, side_chain); });
}

double OvrinColoredCompressorStereo::output_value(int index) const {
  return gain_reduction_output(*this, graph.meter(), index);
}

std::size_t OvrinColoredCompressorStereo::state_record_size() const { return kStereoRecordSize; }

std::size_t OvrinColoredCompressorStereo::state_flag_offset(
    std::span<const std::uint8_t> record) const {
  // The size test comes first, so that a record shorter than the tag is never read past its end.
  // Whatever lacks the tag counts as a mono record, where the flag directly follows the values.
  const bool tagged = record.size() >= kStereoRecordTag.size() &&
                      std::equal(kStereoRecordTag.begin(), kStereoRecordTag.end(), record.begin());
  return tagged ? kStereoRecordHeaderSize + kStereoRecordValuesSize : kMonoRecordValuesSize;
}

bool OvrinColoredCompressorStereo::save_state_record(OvrinPlug::StateChunk& chunk) const {
  std::array<double, kStereoParameterCount> values{};
  bool bypass = false;
  {
    // One hold of the mutex covers the values and the bypass flag, so they belong together;
    // encoding and writing wait until it is released.
    const OvrinPlug::InstanceLock lock(mutex());
    for (int i = 0; i < kStereoParameterCount; ++i)
      values[static_cast<std::size_t>(i)] = parameter_value(i);
    bypass = bypassed();
  }
  const auto record = encode_stereo_record(values, bypass);
  const std::size_t before = chunk.size();
  chunk.put_bytes(record.data(), record.size());
  // Success is judged by growth: a chunk that took only part of the record reports failure.
  return chunk.size() == before + record.size();
}

bool OvrinColoredCompressorStereo::restore_state_record(std::span<const std::uint8_t> record,
                                                        FlagRule flag) {
  // A mono record has no "Sidechain" value, so the current one is handed in. An empty result
  // returns before the base class is called.
  const std::optional<SavedValues> saved = saved_values_of(record, parameter_value(kSidechain));
  if (!saved) return false;
  return IPlug::restore_state_record(saved->view(), flag);
}
}  // namespace Ovrin
