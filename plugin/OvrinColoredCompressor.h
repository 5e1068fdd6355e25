// The compressor as a plug-in: owns the eight-filter graph and turns the
// framework's three callbacks into filter operations. Compiled once; every
// format's adapter holds it through its base, OvrinPlug::IPlug.
//
// Threads (tags: framework/core/Threads.h): every hook runs under the instance
// mutex. handle_reset and handle_activate come from the host's set-up and
// activation [main-thread], handle_clear_running_state from a host's reset
// between blocks [audio-thread], apply_parameter from automation inside
// process [audio-thread] and from preset or state restores, process_audio
// from the [audio-thread]. All but handle_reset and handle_activate are
// real-time safe once the longest block was seen.
#pragma once

#include "framework/core/IPlug.h"
#include "plugin/CompressorGraph.h"
#include "plugin/GainReductionMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/Realtime.h"

namespace Ovrin {
// [main-thread & creating] The ten compressor parameters on `plugin`, at the
// indices of the parameter table; the mono and the stereo plug-in have them.
void declare_compressor_parameters(OvrinPlug::IPlug& plugin);

// [audio-thread & processing & locked] Runs `pull`, one block through either
// graph, under the gain curve's table rule. While curve settings move, the
// curve is computed directly; once they were still for a while the next table
// is asked for. Live, blocks read it when it is ready; offline, the block that
// asks waits for it instead, so that every render gives the same samples. The
// rebuild never takes the instance mutex held here, so the wait always ends.
template <typename Graph, typename Pull>
void pull_block(Graph& graph, const OvrinPlug::IPlug& plugin, Pull&& pull) {
  const bool offline = plugin.processing_offline();
  graph.gain_compressor_filter.set_waits_for_tables(offline);
  if (offline) {
    const RealtimeExemption offline_processing_may_wait;
    pull();
  } else {
    pull();
  }
}

// [any-thread] Output value `index` of either plug-in: 0 is the last block's
// gain reduction in dB. Bypassed, the input passes untouched: nothing is taken
// away, whatever the last processed block took.
inline double gain_reduction_output(const OvrinPlug::IPlug& plugin, const GainReductionMeter& meter,
                                    int index) {
  if (index != 0 || plugin.bypassed()) return 0.0;
  return static_cast<double>(meter.latest());
}

// [main-thread & !processing & locked] Either graph set up for the plug-in's
// rate and largest block: the rate in whole hertz re-rates it when it differs,
// the power and envelope state always restart, and the buffers are sized
// here, not on the audio thread.
template <typename Graph>
void reset_graph(Graph& graph, const OvrinPlug::IPlug& plugin) {
  // The framework accepts only positive finite rates, and the cap keeps an
  // absurd one from overflowing the conversion. A rate below 1 Hz would
  // truncate to 0, which the graph cannot size its buffers for: it runs at
  // 1 Hz instead.
  const auto rate =
      static_cast<std::int32_t>(std::clamp(std::trunc(plugin.sample_rate()), 1.0, 2147483647.0));
  graph.set_rate(rate, plugin.parameter_value(kPower), plugin.parameter_value(kAttack),
                 plugin.parameter_value(kRelease));
  graph.clear_state();
  graph.prepare(plugin.max_block_size());
}

class OvrinColoredCompressor final : public OvrinPlug::IPlug {
 public:
  // [main-thread & creating] Declares the parameters and
  // presets, wires the graph and runs it at 44100 Hz.
  explicit OvrinColoredCompressor(const OvrinPlug::InstanceContext& context);
  ~OvrinColoredCompressor() override;

  // [main-thread] The host's rate, truncated to whole hertz, re-rates the graph
  // when it differs; the power and envelope state always restart. The graph's
  // buffers are sized for the host's largest block here, not on the audio thread.
  void handle_reset() override;
  // [audio-thread] The power and envelope state restart as in handle_reset,
  // in the buffers the graph has.
  void handle_clear_running_state() override;
  // [main-thread & active & !processing & locked] Waits until the gain curve's
  // table for the current settings is ready, so that the first block reads it
  // whatever the host's mode; only changes made while processing then use the
  // directly computed curve. The table's workers never take the instance mutex.
  void handle_activate() override;
  // [any-thread] One parameter's plain value becomes its filter's setting.
  void apply_parameter(int index) override;
  // [audio-thread] Pulls one block from input channel 0 into output channel 0;
  // offline, a block that is due to read a new table waits for it.
  void process_audio(double** inputs, double** outputs, std::int32_t frames) override;
  // [any-thread] Output 0: the last block's gain reduction in dB; 0 while
  // bypassed.
  double output_value(int index) const override;

  // For tests and tools in-process: the graph the callbacks drive.
  const CompressorGraph& compressor_graph() const { return graph; }

 private:
  CompressorGraph graph;
};
}  // namespace Ovrin
