// The linked stereo compressor as a plug-in: the mono plug-in's parameters
// and presets, the "Sidechain" switch, a side-chain input and the
// gain-reduction meter, on the linked stereo graph. Its saved record has a
// tag and a version; it takes the mono plug-in's record too.
//
// Threads (tags: framework/core/Threads.h): as the mono plug-in's; the meter
// is read from any thread without a lock.
#pragma once

#include "framework/core/IPlug.h"
#include "plugin/StereoCompressorGraph.h"

#include <cstdint>

namespace Ovrin {
class OvrinColoredCompressorStereo final : public OvrinPlug::IPlug {
 public:
  // [main-thread & creating] Declares the parameters and presets, wires the
  // graph and runs it at 44100 Hz.
  explicit OvrinColoredCompressorStereo(const OvrinPlug::InstanceContext& context);
  ~OvrinColoredCompressorStereo() override;

  // [main-thread & !processing & locked] As the mono plug-in's.
  void handle_reset() override;
  // [audio-thread] As the mono plug-in's.
  void handle_clear_running_state() override;
  // [main-thread & active & !processing & locked] As the mono plug-in's: the
  // first block reads the table of the current settings.
  void handle_activate() override;
  // [any-thread & locked] One parameter's plain value becomes its setting.
  void apply_parameter(int index) override;
  // [audio-thread & processing & locked] Main input channels 0 and 1 into
  // outputs 0 and 1, detection from the side-chain's channels (2 and 3) when
  // the host gave them and "Sidechain" is External.
  void process_audio(double** inputs, double** outputs, std::int32_t frames) override;
  // [any-thread] Output 0: the last block's gain reduction in dB; 0 while
  // bypassed.
  double output_value(int index) const override;

  // [any-thread] The tagged record, and the mono plug-in's besides.
  std::size_t state_record_size() const override;
  std::size_t state_flag_offset(std::span<const std::uint8_t> record) const override;
  // [any-thread; takes the instance mutex]
  bool save_state_record(OvrinPlug::StateChunk& chunk) const override;
  // [main-thread & !processing; takes the instance mutex] Either kind of
  // record, with the mono plug-in's answers to bad ones; a record of a
  // version this build does not know is refused with nothing changed.
  bool restore_state_record(std::span<const std::uint8_t> record,
                            FlagRule flag = FlagRule::kFromRecord) override;

  // For tests and tools in-process.
  const StereoCompressorGraph& compressor_graph() const { return graph; }

 private:
  // Before the editor, which reads its meter.
  StereoCompressorGraph graph;
};
}  // namespace Ovrin
