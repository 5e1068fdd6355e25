// What the command-line host does with a plug-in instance, whatever its
// format: parameters by host value, processing set-up, planar blocks, a
// parameter flush, the saved state. HostedPlugin (VST 3) and ClapInstance
// implement it, through PluginInstanceOf. The vocabulary is the VST 3 host side's (normalised
// values in [0, 1], result codes, bus directions): a CLAP parameter's host value is its plain value
// mapped linearly from [min, max] onto [0, 1].
//
// Thread contract: [main-thread] except the members marked [audio-thread],
// which run between start() and stop(), one call at a time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hosting/host_objects.h"
#include "vst3/processor.h"

namespace Ovrin::hosting {

struct ProcessConfig {
  double sample_rate = 48000.0;
  vst3::int32 max_block = 512;
  vst3::int32 sample_size = vst3::kSample32;  // kSample32 or kSample64
  vst3::int32 process_mode = vst3::kRealtime;
  vst3::int32 max_changed_parameters = 64;  // parameter queues per block
  vst3::int32 max_points = 16;              // points per queue
  // Channels asked for each auxiliary input bus (a side-chain); 0 asks for
  // what the plug-in declares.
  vst3::int32 aux_input_channels = 0;
  // Activates the auxiliary input buses too (before setActive), as a host does
  // when the user connects a side-chain.
  bool activate_aux_inputs = false;
};

// A parameter with its texts in UTF-8.
struct Parameter {
  vst3::ParamID id = vst3::kNoParamId;
  std::string title;
  std::string short_title;
  std::string units;
  vst3::int32 step_count = 0;
  double default_normalized = 0.0;
  vst3::UnitID unit_id = vst3::kRootUnitId;
  vst3::int32 flags = 0;  // ParameterInfo::ParameterFlags
};

// What a host stores in a project: both chunks, either possibly empty. A
// format with one state uses `component` only.
struct PluginState {
  std::vector<std::uint8_t> component;
  std::vector<std::uint8_t> controller;
};

class PluginInstance {
 public:
  virtual ~PluginInstance() = default;

  // Component and controller are one object (always so for CLAP).
  virtual bool single_component() const = 0;
  virtual std::vector<vst3::BusInfo> buses(vst3::MediaType type, vst3::BusDirection dir) const = 0;
  // Channels of an audio bus (port), as negotiated by start().
  virtual vst3::int32 channels(vst3::BusDirection dir, vst3::int32 bus) const = 0;
  virtual bool can_process(vst3::int32 sample_size) const = 0;

  // Sets up processing and starts it; throws std::runtime_error on a refused
  // step. Reserves every buffer processing uses.
  virtual void start(const ProcessConfig& config) = 0;
  // Stops processing and deactivates; nothing when not started.
  virtual void stop() = 0;

  // [audio-thread] Changes for the next process call or flush; cleared by it.
  virtual ParameterChanges& input_changes() = 0;
  // [audio-thread] One block of the main buses, one pointer per channel, and
  // of the side-chain when `aux` is not empty (one pointer per channel of input
  // bus 1); a format or instance without one answers kInvalidArgument then.
  virtual vst3::tresult process(std::span<const float* const> inputs,
                                std::span<float* const> outputs, vst3::int32 frames,
                                std::span<const float* const> aux) = 0;
  virtual vst3::tresult process(std::span<const double* const> inputs,
                                std::span<double* const> outputs, vst3::int32 frames,
                                std::span<const double* const> aux) = 0;
  // [audio-thread] The same without a side-chain.
  vst3::tresult process(std::span<const float* const> inputs, std::span<float* const> outputs,
                        vst3::int32 frames) {
    return process(inputs, outputs, frames, std::span<const float* const>());
  }
  vst3::tresult process(std::span<const double* const> inputs, std::span<double* const> outputs,
                        vst3::int32 frames) {
    return process(inputs, outputs, frames, std::span<const double* const>());
  }
  // [audio-thread] Delivers input_changes() without audio.
  virtual vst3::tresult flush_parameters() = 0;
  // [audio-thread; no allocation] The host value of the read-only output `id`
  // (a meter) as the plug-in reported it in the last process call, its last
  // report there if several; none when that call reported none.
  virtual std::optional<double> reported_output(vst3::ParamID id) const = 0;

  // Throw std::runtime_error when the plug-in refuses.
  virtual PluginState save_state() const = 0;
  virtual void load_state(const PluginState& state) = 0;

  virtual std::vector<Parameter> parameters() const = 0;
  virtual double normalized(vst3::ParamID id) const = 0;
  // The edit controller's value (VST 3); formats whose values travel only as
  // events accept it and wait for the event.
  virtual vst3::tresult set_normalized(vst3::ParamID id, double value) = 0;
  virtual double to_plain(vst3::ParamID id, double normalized) const = 0;
  virtual double to_normalized(vst3::ParamID id, double plain) const = 0;
  virtual std::optional<std::string> value_text(vst3::ParamID id, double normalized) const = 0;
  virtual std::optional<double> value_from_text(vst3::ParamID id, std::string_view text) const = 0;
};

// A format's instance with one implementation of processing for both sample
// widths: the `process` calls of either width check the block against the
// processing the implementation started (`processing()`, `config()`) and pass
// it to `Implementation::process_block<Sample>` (which may be private, with
// this class its friend). The implementation's source file, where
// process_block is defined, instantiates this class for it.
template <typename Implementation>
class PluginInstanceOf : public PluginInstance {
  template <typename Sample>
  using Inputs = std::span<const Sample* const>;
  template <typename Sample>
  using Outputs = std::span<Sample* const>;

 public:
  // kInvalidArgument, without a call to the implementation, while not
  // processing, for a width other than start()'s and for more frames than its
  // largest block.
  vst3::tresult process(Inputs<float> inputs, Outputs<float> outputs, vst3::int32 frames,
                        Inputs<float> aux) override;
  vst3::tresult process(Inputs<double> inputs, Outputs<double> outputs, vst3::int32 frames,
                        Inputs<double> aux) override;
  using PluginInstance::process;

 private:
  template <typename Sample>
  vst3::tresult checked_block(Inputs<Sample> inputs, Outputs<Sample> outputs, vst3::int32 frames,
                              Inputs<Sample> aux) {
    auto& implementation = static_cast<Implementation&>(*this);
    const ProcessConfig& config = implementation.config();
    const vst3::int32 width = std::is_same_v<Sample, double> ? vst3::kSample64 : vst3::kSample32;
    if (!implementation.processing() || frames < 0 || frames > config.max_block ||
        config.sample_size != width)
      return vst3::kInvalidArgument;
    return implementation.process_block(inputs, outputs, frames, aux);
  }
};

// Not inline: other files call the instantiation of the implementation's source
// file, where process_block is defined, even where the call is devirtualised.
template <typename Implementation>
vst3::tresult PluginInstanceOf<Implementation>::process(Inputs<float> inputs,
                                                        Outputs<float> outputs, vst3::int32 frames,
                                                        Inputs<float> aux) {
  return checked_block(inputs, outputs, frames, aux);
}

template <typename Implementation>
vst3::tresult PluginInstanceOf<Implementation>::process(Inputs<double> inputs,
                                                        Outputs<double> outputs, vst3::int32 frames,
                                                        Inputs<double> aux) {
  return checked_block(inputs, outputs, frames, aux);
}

}  // namespace Ovrin::hosting
