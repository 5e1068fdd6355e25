#include "plugin/OvrinColoredCompressor.h"

#include "plugin/CompressorEditor.h"
#include "plugin/CompressorParameters.h"
#include "plugin/Registration.h"

#include <algorithm>
#include <cmath>

#include "support/Realtime.h"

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
  handle_reset();
}

OvrinColoredCompressor::~OvrinColoredCompressor() = default;

void OvrinColoredCompressor::handle_reset() { reset_graph(graph, *this); }

void OvrinColoredCompressor::apply_parameter(int index) {
  if (index >= 0 && index < kParameterCount)
    graph.apply(index, parameter_value(index), sample_rate());
}

void OvrinColoredCompressor::process_audio(double** inputs, double** outputs, std::int32_t frames) {
  // Live, the curve is evaluated directly while its table is rebuilt, so the
  // samples depend on when the rebuild ends. Offline, the block waits for the
  // table instead and every render is the same. The rebuild never takes the
  // instance mutex held here, so the wait always ends.
  if (processing_offline()) {
    const RealtimeExemption offline_processing_may_wait;
    graph.gain_compressor_filter.wait_for_recompute();
  }
  graph.process(inputs[0], outputs[0], frames);
  meter.publish(static_cast<float>(
      block_gain_reduction_db(graph.gain_compressor_filter.get_output_buffer(0), frames)));
}

double OvrinColoredCompressor::output_value(int index) const {
  // Bypassed, the input passes untouched: nothing is taken away, whatever
  // the last processed block took.
  if (index != 0 || bypassed()) return 0.0;
  return static_cast<double>(meter.latest());
}
}  // namespace Ovrin
