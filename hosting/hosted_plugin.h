// One plug-in instance driven the way a host drives it: creation and
// initialisation of component and controller, bus setup, activation,
// processing of planar float or double blocks, state and parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/com.h"
#include "hosting/host_objects.h"
#include "hosting/module.h"
#include "hosting/plugin_instance.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/processor.h"

namespace Ovrin::hosting {

class HostedPlugin;
extern template class PluginInstanceOf<HostedPlugin>;

// Thread contract: everything is [main-thread] except the members marked
// [audio-thread], which run between start() and stop(), one call at a time.
// The Module must outlive the instance.
class HostedPlugin final : public PluginInstanceOf<HostedPlugin> {
 public:
  // [main-thread] Creates the component of `class_id` and initialises it with
  // `host_context` (a HostApplication of our own when null); takes the component
  // as controller when it answers IEditController, otherwise creates,
  // initialises and connects the controller class it names and hands it the
  // component's state. Sets our ComponentHandler. Throws std::runtime_error
  // when creation, initialize, the IAudioProcessor query or the handler fails.
  HostedPlugin(Module& module, const vst3::Uid& class_id, ComPtr<vst3::FUnknown> host_context = {});
  // [main-thread] Stops, disconnects, terminates and releases, in host order.
  ~HostedPlugin() override;
  HostedPlugin(const HostedPlugin&) = delete;
  HostedPlugin& operator=(const HostedPlugin&) = delete;

  // [main-thread] component and controller are one object.
  bool single_component() const override { return single_; }
  vst3::IComponent* component() const { return component_.get(); }
  vst3::IAudioProcessor* processor() const { return processor_.get(); }
  vst3::IEditController* controller() const { return controller_.get(); }  // may be null
  ComponentHandler& handler() const { return *handler_; }
  vst3::FUnknown* context() const { return context_.get(); }

  // ---- Buses and processing setup [main-thread] ----

  std::vector<vst3::BusInfo> buses(vst3::MediaType type, vst3::BusDirection dir) const override;
  // Channels of an audio bus as negotiated by start().
  vst3::int32 channels(vst3::BusDirection dir, vst3::int32 bus) const override;
  bool can_process(vst3::int32 sample_size) const override;
  vst3::uint32 latency_samples() const { return processor_->getLatencySamples(); }
  vst3::uint32 tail_samples() const { return processor_->getTailSamples(); }

  // setupProcessing, setBusArrangements (mono or stereo where a bus has one or
  // two channels, else the plug-in's own; auxiliary inputs as the config
  // asks), activateBus for main and default-active audio buses,
  // setActive(true), setProcessing(true).
  // Throws std::runtime_error on a refused step. Also reserves every buffer
  // that processing uses.
  void start(const ProcessConfig& config) override;
  // setProcessing(false), setActive(false); nothing when not started.
  void stop() override;
  bool started() const { return active_; }
  // [main-thread; also while processing, as hosts do] activateBus.
  vst3::tresult activate_bus(vst3::BusDirection dir, vst3::int32 index, bool on);
  bool processing() const { return processing_; }
  const ProcessConfig& config() const { return config_; }

  // ---- Processing [audio-thread] ----

  // Changes for the next process call; cleared by it.
  ParameterChanges& input_changes() override { return *input_changes_; }
  // What the plug-in reported in the last process call.
  ParameterChanges& output_changes() { return *output_changes_; }

  // A call with 0 samples and no buses, only to deliver input_changes().
  vst3::tresult flush_parameters() override;
  // From output_changes().
  std::optional<double> reported_output(vst3::ParamID id) const override;

  // ---- State [main-thread] ----

  vst3::tresult get_component_state(std::vector<std::uint8_t>& out) const;
  vst3::tresult set_component_state(const std::vector<std::uint8_t>& in,
                                    MemoryStream::Options options = {});
  vst3::tresult get_controller_state(std::vector<std::uint8_t>& out) const;
  vst3::tresult set_controller_state(const std::vector<std::uint8_t>& in,
                                     MemoryStream::Options options = {});
  // Component then controller; kNotImplemented leaves a chunk empty. Throws on
  // other failures.
  PluginState save_state() const override;
  // Component setState, controller setComponentState with the same bytes,
  // controller setState; empty chunks are skipped, kNotImplemented accepted.
  void load_state(const PluginState& state) override;

  // ---- Parameters [main-thread]; throw std::logic_error without a controller ----

  std::vector<Parameter> parameters() const override;
  double normalized(vst3::ParamID id) const override;
  vst3::tresult set_normalized(vst3::ParamID id, double value) override;
  double to_plain(vst3::ParamID id, double normalized) const override;
  double to_normalized(vst3::ParamID id, double plain) const override;
  std::optional<std::string> value_text(vst3::ParamID id, double normalized) const override;
  std::optional<double> value_from_text(vst3::ParamID id, std::string_view text) const override;

 private:
  struct BusBuffers {
    vst3::int32 channels = 0;
    std::vector<float*> pointers32;
    std::vector<double*> pointers64;
    std::vector<float> scratch32;  // for buses other than the main one
    std::vector<double> scratch64;
  };

  vst3::IEditController& require_controller() const;
  void negotiate_arrangements();
  void prepare_buffers();
  friend class PluginInstanceOf<HostedPlugin>;
  // [audio-thread] `process` of either width: `frames` samples of the main
  // buses, one pointer per channel of main input / output bus 0 (other buses
  // get silent buffers of our own). kInvalidArgument without a call to the
  // plug-in when the channel counts do not fit. `aux`, when not empty, holds
  // one pointer per channel of input bus 1 (a side-chain), which otherwise
  // gets silence.
  template <typename Sample>
  vst3::tresult process_block(std::span<const Sample* const> inputs,
                              std::span<Sample* const> outputs, vst3::int32 frames,
                              std::span<const Sample* const> aux);
  vst3::tresult run(vst3::int32 frames, vst3::int32 num_inputs, vst3::int32 num_outputs);
  void teardown() noexcept;

  ComPtr<vst3::FUnknown> context_;
  ComPtr<ComponentHandler> handler_;
  ComPtr<vst3::IComponent> component_;
  ComPtr<vst3::IAudioProcessor> processor_;
  ComPtr<vst3::IEditController> controller_;
  ComPtr<vst3::IConnectionPoint> component_point_;
  ComPtr<vst3::IConnectionPoint> controller_point_;
  bool single_ = false;
  bool component_initialized_ = false;
  bool controller_initialized_ = false;  // a separate controller only
  bool handler_set_ = false;
  bool connected_ = false;
  bool active_ = false;
  bool processing_ = false;

  ProcessConfig config_;
  std::vector<BusBuffers> inputs_;   // per audio input bus
  std::vector<BusBuffers> outputs_;  // per audio output bus
  std::vector<vst3::AudioBusBuffers> input_buses_;
  std::vector<vst3::AudioBusBuffers> output_buses_;
  ComPtr<ParameterChanges> input_changes_;
  ComPtr<ParameterChanges> output_changes_;
  ComPtr<EventList> input_events_;
  ComPtr<EventList> output_events_;
  vst3::ProcessContext context_data_{};
};

}  // namespace Ovrin::hosting
