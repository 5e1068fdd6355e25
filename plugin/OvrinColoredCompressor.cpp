/*
 * Connects one compressor graph to the framework's hooks. The constructor declares parameters,
 * installs the editor, adds presets and sets up the graph; later, parameter changes reach it
 * through apply_parameter and audio through process_audio. The reset, block and meter steps are
 * shared helpers from the header, which the stereo plug-in calls too.
 */
#include "plugin/OvrinColoredCompressor.h"

#include "plugin/CompressorEditor.h"
#include "plugin/CompressorParameters.h"
#include "plugin/Registration.h"

#include <algorithm>
#include <cmath>

namespace Ovrin {
void declare_compressor_parameters(OvrinPlug::IPlug& plugin) {
  for (std::int32_t i = 0; i < kParameterCount; ++i) {
    const ParameterDeclaration& p = kParameterDeclarations[static_cast<std::size_t>(i)];
    plugin.declare_parameter(i, p.name, p.default_value, p.min, p.max, p.step, p.label);
    plugin.parameter(i).set_shape(p.shape);
  }
}

OvrinColoredCompressor::OvrinColoredCompressor(const OvrinPlug::InstanceContext& context)
    : OvrinPlug::IPlug(context, plugin_config()) {
  declare_compressor_parameters(*this);
  // While the parameters still hold their defaults: these become the knobs'
  // reset values.
  install_editor(make_compressor_editor(*this, instance_context().module_handle));
  for (const FactoryPreset& preset : kFactoryPresets)
    add_factory_preset_values(preset.name, preset.values);
  // Must follow the declarations: reset_graph reads power, attack and release back from the
  // parameters.
  handle_reset();
}

OvrinColoredCompressor::~OvrinColoredCompressor() = default;

void OvrinColoredCompressor::handle_reset() { reset_graph(graph, *this); }

void OvrinColoredCompressor::handle_clear_running_state() { graph.clear_state_in_place(); }

void OvrinColoredCompressor::apply_parameter(int index) {
  if (index >= 0 && index < kParameterCount)
    graph.apply(index, parameter_value(index), sample_rate());
}

void OvrinColoredCompressor::handle_activate() { graph.gain_compressor_filter.make_table_ready(); }

void OvrinColoredCompressor::process_audio(double** inputs, double** outputs, std::int32_t frames) {
  // The lambda puts off the processing until pull_block has set, for this block, whether the graph
  // may wait for a table.
  pull_block(graph, *this, [&] { graph.process(inputs[0], outputs[0], frames); });
}

double OvrinColoredCompressor::output_value(int index) const {
  return gain_reduction_output(*this, graph.meter(), index);
}
}  // namespace Ovrin
