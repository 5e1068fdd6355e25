// The VST 3 face of a plug-in: one object per instance that is at once the
// processing component and its edit controller, and answers unit and program
// queries too. The host finds each role by queryInterface on the same object.
//
// What the host sees, built from the PluginConfig when it initialises us:
//  - one main audio input bus "Main Input" and one main output bus "Output",
//    with the channel counts of the channel configuration;
//  - with side-chain channels, an auxiliary input bus "Sidechain" of that
//    many channels (fewer accepted), inactive until the host activates it;
//  - the host parameters "Preset" (program change over the list "Factory
//    Presets", when there are preset slots), "Bypass" (unless an instrument),
//    then the plug-in's parameters with ids 0 .. parameter_count - 1, then
//    its outputs listed as parameters: read-only, ids kFirstOutputParamId on,
//    their values reported with every block through the output parameter
//    changes;
//  - one root unit that names the preset list as its program list.
//
// Every host-callable method catches what the plug-in's hooks throw and answers
// kInternalError (or kResultFalse where false is its answer); the instance
// mutex is released on every path and the instance stays usable.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/IPlug.h"
#include "framework/core/ProcessBuffers.h"
#include "framework/core/PluginConfig.h"
#include "support/Realtime.h"
#include "vst3/com_object.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/processor.h"
#include "vst3/stream.h"
#include "vst3/view.h"

namespace OvrinPlug {

// Host parameter ids the framework adds in front of the plug-in's own.
inline constexpr vst3::ParamID kPresetParamId = four_char_code("prst");
inline constexpr vst3::ParamID kBypassParamId = four_char_code("bpas");
// The first read-only output parameter; the next outputs follow one by one.
inline constexpr vst3::ParamID kFirstOutputParamId = four_char_code("out0");
// The factory preset list carries the id of the parameter that selects from it.
inline constexpr vst3::ProgramListID kFactoryPresetListId =
    static_cast<vst3::ProgramListID>(kPresetParamId);

// The audio processor is the object's identity: FUnknown answers with it.
// The plug-in itself is held through its format-free base.
class IPlugVST3
    : public vst3::ComObject<vst3::IAudioProcessor, vst3::IComponent, vst3::IEditController,
                             vst3::IEditController2, vst3::IConnectionPoint, vst3::IUnitInfo,
                             vst3::IProcessContextRequirements> {
 public:
  // [main-thread & creating] Owns `plugin`. The new object holds one
  // reference, owned by whoever created it.
  explicit IPlugVST3(std::unique_ptr<IPlug> plugin);
  // [main-thread & creating] Borrows `plugin`, which must outlive this
  // object: for a class that is the plug-in and its VST 3 face at once.
  explicit IPlugVST3(IPlug& plugin);
  // [any-thread & !processing] Runs from the last release().
  ~IPlugVST3() override;

  IPlug& plugin() const { return plugin_; }
  // [main-thread] The name the host gave through IHostApplication, empty if none.
  const std::string& host_name() const { return host_name_; }
  // [main-thread] The host's handler, null when none is set. Borrowed.
  vst3::IComponentHandler* component_handler() const { return component_handler_; }

  // ---- IPluginBase (shared by component and controller) ----

  // [main-thread] Declares buses and host parameters on the first call and
  // answers kResultFalse on later ones; every call restores preset slot 0.
  vst3::tresult VST3_CALL initialize(vst3::FUnknown* context) noexcept override;
  // [main-thread] Releases the host context and handler and drops the
  // declarations; safe to repeat.
  vst3::tresult VST3_CALL terminate() noexcept override;

  // ---- IComponent ----

  // [main-thread] kNotImplemented: the controller is this object.
  vst3::tresult VST3_CALL getControllerClassId(vst3::TUID class_id) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL setIoMode(vst3::IoMode mode) noexcept override;
  // [main-thread]
  vst3::int32 VST3_CALL getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getBusInfo(vst3::MediaType type, vst3::BusDirection dir,
                                     vst3::int32 index, vst3::BusInfo& bus) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL getRoutingInfo(vst3::RoutingInfo& in_info,
                                         vst3::RoutingInfo& out_info) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                      vst3::int32 index, vst3::TBool state) noexcept override;
  // [main-thread & !processing] The plug-in's activation (true) or
  // deactivation (false) step; activation may wait for its background work.
  // setupProcessing activates as well.
  vst3::tresult VST3_CALL setActive(vst3::TBool state) noexcept override;
  // [main-thread] The saved record, shared by the component and the controller
  // (one object, one state): one little-endian double per parameter, then a
  // little-endian int32 bypass flag. Restoring the same record through both
  // sides is harmless. The stream is read whole before the values are applied
  // under the instance mutex; no stream call is made while it is held. A
  // stream that ends inside the values is refused (kResultFalse) and changes
  // nothing; one that ends before the flag, or inside it, gives the flag's
  // missing bytes as zero (so a record of the values only switches bypass
  // off); one whose read fails at the flag keeps bypass and answers
  // kResultFalse after the values were restored.
  vst3::tresult VST3_CALL setState(vst3::IBStream* state) noexcept override;
  // [main-thread] Writes the record described above from a copy taken under the
  // instance mutex, with the mutex released.
  vst3::tresult VST3_CALL getState(vst3::IBStream* state) noexcept override;

  // ---- IAudioProcessor ----

  // [main-thread] Accepts only one arrangement per main bus whose channel counts
  // form a legal pair; a refusal leaves the buses as they were. With a
  // side-chain, exactly two input arrangements: the main input's, and the
  // side-chain's of one up to its declared channels.
  vst3::tresult VST3_CALL setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 num_ins,
                                             vst3::SpeakerArrangement* outputs,
                                             vst3::int32 num_outs) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                            vst3::SpeakerArrangement& arr) noexcept override;
  // [main-thread] 32-bit and 64-bit samples.
  vst3::tresult VST3_CALL canProcessSampleSize(vst3::int32 symbolic_sample_size) noexcept override;
  // [main-thread]
  vst3::uint32 VST3_CALL getLatencySamples() noexcept override;
  // [main-thread & !processing; takes the instance mutex] Stores rate and
  // maximum block size, switches bypass off, sizes the conversion buffers and
  // calls handle_reset, then the activation step (handle_activate).
  // A sample size other than 32/64 bits, a rate that is not a positive finite
  // number or a maximum block that is not positive answers kResultFalse and
  // changes nothing.
  vst3::tresult VST3_CALL setupProcessing(vst3::ProcessSetup& setup) noexcept override;
  // [any-thread] kNotImplemented; processing needs no switch.
  vst3::tresult VST3_CALL setProcessing(vst3::TBool state) noexcept override;
  // [audio-thread & processing; takes the instance mutex] First delivers the
  // last queued value of every changed parameter ("Bypass" above 0.5 switches
  // bypass on, "Preset" restores a slot, plug-in parameters are clamped into [0, 1],
  // stored, shown and applied; NaN values and unknown ids are ignored). Then
  // the block, with the side-chain bus's channels after the main input's
  // while the host has it active and gives all of them: bypassed, input is copied to output;
  // otherwise process_audio runs on the host's 64-bit arrays, or on double copies of 32-bit ones,
  // in slices of at most the announced maximum block. A block without frames or without every
  // output channel carries parameter changes only and its audio is not touched; one with frames and
  // outputs but without every input channel gets silence in each output channel. The output's
  // silence flags mark the channels whose every sample is +0 or -0. Flush-to-zero and
  // denormals-are-zero are on for the call and put back afterwards. When the
  // plug-in throws, every output channel gets silence and the answer is
  // kInternalError. Last, with a block of frames, each output listed as a
  // parameter is reported once (at offset 0). Allocates nothing, takes no
  // other lock.
  vst3::tresult VST3_CALL process(vst3::ProcessData& data) noexcept OVRIN_NONBLOCKING override;
  // [main-thread]
  vst3::uint32 VST3_CALL getTailSamples() noexcept override;

  // ---- IProcessContextRequirements ----

  // [main-thread] No transport information is needed.
  vst3::uint32 VST3_CALL getProcessContextRequirements() noexcept override;

  // ---- IEditController ----

  // [main-thread] kNotImplemented: the values are already this object's own.
  vst3::tresult VST3_CALL setComponentState(vst3::IBStream* state) noexcept override;
  // [main-thread]
  vst3::int32 VST3_CALL getParameterCount() noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getParameterInfo(vst3::int32 param_index,
                                           vst3::ParameterInfo& info) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getParamStringByValue(vst3::ParamID id, vst3::ParamValue normalized,
                                                vst3::String128 string) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                vst3::ParamValue& normalized) noexcept override;
  // [main-thread]
  vst3::ParamValue VST3_CALL normalizedParamToPlain(vst3::ParamID id,
                                                    vst3::ParamValue normalized) noexcept override;
  // [main-thread]
  vst3::ParamValue VST3_CALL plainParamToNormalized(vst3::ParamID id,
                                                    vst3::ParamValue plain) noexcept override;
  // [any-thread]
  vst3::ParamValue VST3_CALL getParamNormalized(vst3::ParamID id) noexcept override;
  // [main-thread] Stores the value without apply_parameter: the processing
  // follows when the host sends the change with a block. "Bypass" and
  // "Preset" are stored on the controller side only (clamped into [0, 1]) and
  // reported by getParamNormalized until the processor's own bypass or preset
  // next changes (with a block, a state restore, a new set-up, initialize).
  vst3::tresult VST3_CALL setParamNormalized(vst3::ParamID id,
                                             vst3::ParamValue value) noexcept override;
  // [main-thread] Keeps a reference; null drops it.
  vst3::tresult VST3_CALL setComponentHandler(vst3::IComponentHandler* handler) noexcept override;
  // [main-thread] Null until the editor view exists.
  vst3::IPlugView* VST3_CALL createView(vst3::FIDString name) noexcept override;

  // ---- IEditController2 ----

  // [main-thread] Success, no effect.
  vst3::tresult VST3_CALL setKnobMode(vst3::KnobMode mode) noexcept override;
  // [main-thread] kResultFalse: there is no help.
  vst3::tresult VST3_CALL openHelp(vst3::TBool only_check) noexcept override;
  // [main-thread] kResultFalse: there is no about box.
  vst3::tresult VST3_CALL openAboutBox(vst3::TBool only_check) noexcept override;

  // ---- IConnectionPoint: component and controller are this one object, so
  // there is nothing to exchange ----

  // [main-thread]
  vst3::tresult VST3_CALL connect(vst3::IConnectionPoint* other) noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL disconnect(vst3::IConnectionPoint* other) noexcept override;
  // [main-thread] kResultFalse: no message is understood.
  vst3::tresult VST3_CALL notify(vst3::IMessage* message) noexcept override;

  // ---- IUnitInfo: one root unit with the factory preset list ----

  // [main-thread]
  vst3::int32 VST3_CALL getUnitCount() noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getUnitInfo(vst3::int32 unit_index,
                                      vst3::UnitInfo& info) noexcept override;
  // [main-thread]
  vst3::int32 VST3_CALL getProgramListCount() noexcept override;
  // [main-thread]
  vst3::tresult VST3_CALL getProgramListInfo(vst3::int32 list_index,
                                             vst3::ProgramListInfo& info) noexcept override;
  // [main-thread] The slot's name; an empty name for an index outside the slots.
  vst3::tresult VST3_CALL getProgramName(vst3::ProgramListID list_id, vst3::int32 program_index,
                                         vst3::String128 name) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL getProgramInfo(vst3::ProgramListID list_id, vst3::int32 program_index,
                                         vst3::CString attribute_id,
                                         vst3::String128 attribute_value) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL hasProgramPitchNames(vst3::ProgramListID list_id,
                                               vst3::int32 program_index) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL getProgramPitchName(vst3::ProgramListID list_id,
                                              vst3::int32 program_index, vst3::int16 midi_pitch,
                                              vst3::String128 name) noexcept override;
  // [main-thread] Always the root unit.
  vst3::UnitID VST3_CALL getSelectedUnit() noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL selectUnit(vst3::UnitID unit_id) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL getUnitByBus(vst3::MediaType type, vst3::BusDirection dir,
                                       vst3::int32 bus_index, vst3::int32 channel,
                                       vst3::UnitID& unit_id) noexcept override;
  // [main-thread] kNotImplemented.
  vst3::tresult VST3_CALL setUnitProgramData(vst3::int32 list_or_unit_id, vst3::int32 program_index,
                                             vst3::IBStream* data) noexcept override;

  // [main-thread] The editor view's platform: "X11EmbedWindowID" on Linux,
  // "HWND" on Windows.
  static bool is_editor_platform_type(vst3::FIDString type);

 private:
  friend class IPlugVST3View;

  // The editor's edits, on their way to the component handler.
  class EditLink final : public HostEditLink {
   public:
    explicit EditLink(IPlugVST3& owner) : owner_(owner) {}
    void begin_edit(int index) override;
    void end_edit(int index) override;
    void perform_edit(int index, double normalized) override;
    void popup_parameter_menu(int index, int x, int y, void* view) override;

   private:
    IPlugVST3& owner_;
  };

  // IPluginBase, shared by component and controller, through the component.
  bool extra_interface(const vst3::TUID iid, void** obj) override;

  struct AudioBus {
    std::string name;
    vst3::SpeakerArrangement arrangement = 0;
    bool active = true;
    bool auxiliary = false;  // active only once the host says so
  };

  // [main-thread & creating] The edit link and the lists process() uses.
  void prepare_lists();
  std::vector<AudioBus>* buses(vst3::MediaType type, vst3::BusDirection dir);
  void declare_host_parameters();
  int preset_index_for(double normalized) const;
  double normalized_for_preset(int index) const;
  // [audio-thread & processing & locked]
  void deliver_parameter_changes(vst3::IParameterChanges* changes);
  void apply_host_value(vst3::ParamID id, double normalized);
  vst3::tresult process_host_block(const vst3::ProcessData& data);
  // [audio-thread & processing & locked] The output values into the host's list.
  void report_outputs(vst3::IParameterChanges* changes);
  // [any-thread] The output listed as parameter `id`, or -1.
  int output_for(vst3::ParamID id) const;
  // [audio-thread & processing & locked] The main input's channels, then the
  // live side-chain's, into `gathered`; their count.
  template <typename Sample>
  int gather_inputs(const vst3::ProcessData& data, int main_channels,
                    std::vector<Sample*>& gathered);
  template <typename Sample>
  vst3::tresult process_buses(const vst3::ProcessData& data, vst3::AudioBusBuffers& out_bus,
                              std::int32_t frames);
  // [main-thread] Each takes the instance mutex itself, never across a stream call.
  vst3::tresult write_state(vst3::IBStream* stream);
  vst3::tresult read_state(vst3::IBStream* stream);
  // [any-thread] The processor's bypass or preset changes; the controller
  // reports it from now on instead of a value the host set on it before.
  void switch_bypass(bool on);
  void switch_preset(int index);
  // A new view of the editor when it is one that draws (an IGraphics).
  vst3::IPlugView* create_editor_view();

  std::unique_ptr<IPlug> owned_plugin_;  // null when borrowed
  IPlug& plugin_;
  EditLink edit_link_{*this};
  // Channel counts of the current main buses; read by process().
  std::atomic<int> current_inputs_;
  std::atomic<int> current_outputs_;
  // The side-chain bus as the host set it up; read by process().
  std::atomic<bool> side_chain_active_{false};
  std::atomic<int> side_chain_channels_{0};
  // Room for every input channel's pointer, made once.
  ChannelPointers gathered_;
  std::vector<int> listed_outputs_;  // output indices listed as parameters, in order
  vst3::FUnknown* host_context_ = nullptr;
  vst3::IComponentHandler* component_handler_ = nullptr;
  std::string host_name_;
  bool initialized_ = false;
  std::vector<AudioBus> input_buses_;
  std::vector<AudioBus> output_buses_;
  std::vector<vst3::ParamID> host_parameters_;  // in list order
  // "Bypass" and "Preset" as the host last set them on the controller; NaN
  // when none was set since the processor's own value last changed.
  static constexpr double kNotSetOnController = std::numeric_limits<double>::quiet_NaN();
  std::atomic<double> controller_bypass_{kNotSetOnController};
  std::atomic<double> controller_preset_{kNotSetOnController};
};

}  // namespace OvrinPlug
