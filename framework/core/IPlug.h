// The format-free plug-in: configuration, parameters, preset slots, the saved
// record, the block conversion, the offline flag and the editor's host
// services. A plug-in class derives from IPlug once, and that one class serves
// every format: each format's adapter (framework/vst3, framework/lv2, ...)
// holds the object and calls the adapter-facing part below. Nothing here knows
// any format. Tags: framework/core/Threads.h.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/core/ChannelLayout.h"
#include "framework/core/EditorHost.h"
#include "framework/core/EditorModel.h"
#include "framework/core/Parameter.h"
#include "framework/core/PluginConfig.h"
#include "framework/core/PresetSlot.h"
#include "framework/core/ProcessBuffers.h"
#include "framework/core/StateChunk.h"
#include "framework/core/Threads.h"

namespace OvrinPlug {

// How an adapter carries the editor's edits to its host. The core stores
// (and applies) an edit, then hands it here with the instance mutex released.
class HostEditLink {
 public:
  // [main-thread & !locked] A control bound to parameter `index` is grabbed /
  // let go; `index` is a valid parameter.
  virtual void begin_edit(int index) = 0;
  virtual void end_edit(int index) = 0;
  // [main-thread & !locked] The parameter now holds `normalized` (in [0, 1]).
  virtual void perform_edit(int index, double normalized) = 0;
  // [main-thread & !locked] The host's context menu for the parameter at
  // window point (x, y) of the platform view `view`, if the host has one.
  virtual void popup_parameter_menu(int index, int x, int y, void* view) = 0;
  // Whether an edit is applied to this instance (apply_parameter) before the
  // host hears of it. False for a UI's own instance, whose host forwards the
  // value to the instance that processes.
  virtual bool applies_edits() const { return true; }

 protected:
  ~HostEditLink() = default;
};

class IPlug : public EditorHost {
 public:
  static constexpr double kDefaultSampleRate = 44100.0;

  // [main-thread & creating] Reserves config.parameter_count undeclared
  // parameters and config.preset_slot_count empty slots; the sample rate is
  // 44100 until an adapter sets processing up.
  IPlug(const InstanceContext& context, const PluginConfig& config);
  IPlug(const IPlug&) = delete;
  IPlug& operator=(const IPlug&) = delete;

  // ==== Hooks for the plug-in, in the order they come ====

  // [main-thread & !processing] The adapter let go of the instance.
  virtual ~IPlug();
  // [main-thread & !processing & locked] Processing was set up, or the host
  // restarts it: the new sample_rate() and max_block_size() are stored.
  virtual void handle_reset();
  // [main-thread & active & !processing & locked] The host activates
  // processing (after set-up, and again whenever it switches processing on:
  // VST 3 setupProcessing and setActive(true), LV2 activate, CLAP activate).
  // Not real time: the plug-in may wait here for its own background work
  // (which must not need the instance mutex), so that the first block does not
  // depend on that work's timing. Default: nothing.
  virtual void handle_activate();
  // [main-thread & !processing & locked] Processing stopped. Default: nothing.
  virtual void handle_deactivate();
  // [audio-thread & active & locked] Between blocks the host asks that the
  // running state be forgotten (CLAP reset, at a jump of its transport), as
  // handle_reset forgets it, but in real time: nothing may be allocated or
  // waited for. Default: nothing.
  virtual void handle_clear_running_state();
  // [any-thread & locked] A new plain value of parameter `index` is stored:
  // host automation (before the block it belongs to), an edit in the editor,
  // and every preset or state restore (all indices in order, after all values
  // are stored).
  virtual void apply_parameter(int index);
  // [audio-thread & active & processing & locked] One block: `inputs` and
  // `outputs` hold one array of `frames` doubles per channel of the current
  // buses (at most input_channel_count() and output_channel_count()); frames
  // is never above max_block_size(). The main input's channels come first,
  // then the side-chain's live_side_chain_channels(); the arrays of side-chain
  // channels the host did not give are null. An input and an output array may
  // be the same memory. Not called while bypassed.
  virtual void process_audio(double** inputs, double** outputs, std::int32_t frames) = 0;
  // [any-thread; no lock, no allocation] The current value of output `index`
  // of config().outputs, in its range; 0 for an unknown index (the default).
  virtual double output_value(int index) const;

  // ==== Configuration ====

  const PluginConfig& config() const { return config_; }
  const InstanceContext& instance_context() const { return context_; }
  const ChannelLayout& channel_layout() const { return channel_layout_; }
  // True when some channel pair has these counts; a negative count matches any.
  bool legal_io(int inputs, int outputs) const { return channel_layout_.legal_io(inputs, outputs); }
  int input_channel_count() const { return channel_layout_.max_inputs(); }
  int output_channel_count() const { return channel_layout_.max_outputs(); }
  // The side-chain's channels (the last inputs) and the main input's.
  int side_chain_channel_count() const {
    return std::clamp(config_.side_chain_channels, 0, input_channel_count());
  }
  int main_input_channel_count() const {
    return input_channel_count() - side_chain_channel_count();
  }
  int output_value_count() const { return static_cast<int>(config_.outputs.size()); }
  // [audio-thread & processing & locked] The side-chain channels the host
  // gave with the block being processed (0 without a side-chain).
  int live_side_chain_channels() const { return live_side_chain_channels_; }

  // ==== Parameters ====

  int parameter_count() const { return static_cast<int>(parameters_.size()); }
  // [main-thread & creating] See Parameter::declare. False (and nothing
  // changed) for an index outside the configured count.
  bool declare_parameter(int index, std::string name, double default_value, double min, double max,
                         double step, std::string label, double shape = 1.0);
  // Throws std::out_of_range for an index outside the configured count.
  Parameter& parameter(int index);
  const Parameter& parameter(int index) const;
  // [any-thread] The current plain value; 0.0 for an index outside the count.
  double parameter_value(int index) const;
  // [any-thread & locked] A host's value for parameter `index` (normalised,
  // NaN ignored, clamped into [0, 1]): stored, shown in the editor and
  // applied. False for an unknown index or NaN.
  bool set_parameter_from_host(int index, double normalized);
  // [any-thread & locked] The same with a plain value (clamped into range).
  bool set_plain_parameter_from_host(int index, double plain);
  // [main-thread] The display text of the parameter's current value ("10.0");
  // empty for an index outside the count. Always terminated when size > 0.
  void parameter_text(int index, char* out, std::size_t size) const final;
  // [main-thread] Typed text as a normalised value: its leading decimal number
  // (none gives 0), clamped into the parameter's range. 0 for an unknown index.
  double parse_parameter_text(int index, const char* text) const final;

  // ==== Preset slots ====

  int preset_slot_count() const { return static_cast<int>(presets_.size()); }
  // Throws std::out_of_range for an index outside the slots.
  const PresetSlot& preset_slot(int index) const;
  // [main-thread & creating] Fills the first slot not yet made with `name`
  // (cut to 255 characters) and one value per parameter, in index order.
  // False, and nothing changed, when every slot is made or the number of values
  // is not the parameter count.
  template <typename... Values>
  bool add_factory_preset(std::string_view name, Values... values) {
    static_assert((std::is_arithmetic_v<Values> && ...), "preset values are numbers");
    const std::array<double, sizeof...(Values)> list{static_cast<double>(values)...};
    return add_factory_preset_values(name, list);
  }
  bool add_factory_preset_values(std::string_view name, std::span<const double> values);
  // [any-thread; takes the instance mutex; no allocation] Restores slot
  // `index`: every value clamped into its range and stored, then
  // apply_parameter for all indices in order; the slot becomes the current
  // preset and the editor follows. A slot never made instead captures the
  // current values under the name "user preset <n>". False for an index
  // outside the slots.
  bool recall_preset(int index);
  // The slot every format's adapter restores when it starts an instance (VST 3
  // in initialize, LV2 in instantiate), so that all formats start alike.
  static constexpr int kStartPresetSlot = 0;
  // [any-thread] Parameter `index`'s value once an instance has started: its
  // value in the start slot as restoring stores it (clamped), or the declared
  // default when that slot is not made or holds no number for it. LV2 declares
  // it as the port's default, so that a host's reset lands on it too.
  double start_value(int index) const;
  // [any-thread] The slot last restored, -1 before any.
  int current_preset() const { return current_preset_.load(std::memory_order_relaxed); }

  // ==== The saved record ====
  // Every format stores the same bytes. By default: one little-endian double
  // per parameter in index order, then the bypass flag as a little-endian
  // int32 (1 on, 0 off), no header. A plug-in may write a record of its own
  // (the four hooks below); restoring its values still goes through this
  // class's restore.

  // [any-thread] The most bytes a record has: what a format reads from a
  // host's stream.
  virtual std::size_t state_record_size() const {
    return state_values_size() + sizeof(std::int32_t);
  }
  // The parameter values, as the default record holds them.
  std::size_t state_values_size() const { return parameters_.size() * sizeof(double); }
  // [any-thread] Where the values of a received record end and its bypass
  // flag begins, given its leading bytes (as many as arrived).
  virtual std::size_t state_flag_offset(std::span<const std::uint8_t> record) const;
  // [any-thread; takes the instance mutex] Appends the record to `chunk`.
  // False when nothing could be written.
  virtual bool save_state_record(StateChunk& chunk) const;
  // What restore_state_record does with the bypass flag.
  enum class FlagRule {
    // The bytes after the values are the flag's leading little-endian bytes,
    // the missing ones zero: a record of the values only switches bypass off.
    kFromRecord,
    // Bypass stays as it is (the host's stream failed before the flag).
    kKeepBypass,
  };
  // [main-thread & !processing; takes the instance mutex; allocates nothing
  // for a record of state_record_size() or less] Restores a saved record:
  // every value stored clamped into its range (a NaN keeps its parameter as
  // it is), the bypass flag by `flag`, then apply_parameter for every index in
  // order and the editor follows. A record shorter than the values would
  // splice a value from two, and is refused with nothing changed (false);
  // bytes past the flag are ignored. False too when there are no parameters.
  virtual bool restore_state_record(std::span<const std::uint8_t> record,
                                    FlagRule flag = FlagRule::kFromRecord);
  // Appends every parameter's plain value as a little-endian double, in index
  // order, taking the instance mutex. True unless nothing could be written.
  bool SerializeParams(StateChunk& chunk) const;
  // [any-thread; takes the instance mutex; no allocation] Reads up to one
  // double per parameter from `start_pos` and stores each clamped into its
  // range; a missing field or a NaN leaves its parameter as it is. Then
  // calls apply_parameter for every index in order. Returns the position
  // after the last value read, or -1 when the chunk ended early.
  int UnserializeParams(const StateChunk& chunk, int start_pos);

  // ==== Processing ====

  // The per-instance lock. Recursive: hooks may take it again while the
  // framework holds it.
  std::recursive_mutex& mutex() const { return mutex_; }
  // [any-thread] While bypassed, blocks copy input to output and
  // process_audio is not called.
  bool bypassed() const { return bypassed_.load(std::memory_order_relaxed); }
  void set_bypassed(bool on) { bypassed_.store(on, std::memory_order_relaxed); }
  // [any-thread] Hz; 44100 until processing is set up.
  double sample_rate() const { return sample_rate_.load(std::memory_order_relaxed); }
  // [any-thread] Frames; 0 until processing is set up.
  std::int32_t max_block_size() const { return max_block_size_.load(std::memory_order_relaxed); }
  // [any-thread] True while the host renders offline (an export, a
  // free-wheeling render). Then nobody listens live: process_audio may wait
  // for the plug-in's own background work, so that every run gives the same
  // samples.
  bool processing_offline() const { return processing_offline_.load(std::memory_order_relaxed); }
  // [any-thread] Offline processing switched on or off between blocks.
  void set_processing_offline(bool on) { processing_offline_.store(on, std::memory_order_relaxed); }

  // ---- For the adapters ----

  // [main-thread & !processing; takes the instance mutex for the swap]
  // Allocates the conversion buffers for blocks of up to `max_block_size`
  // frames (outside the lock), then stores the set-up and calls handle_reset.
  // The caller has checked the rate (positive, finite) and the size (> 0).
  void set_up_processing(double sample_rate, std::int32_t max_block_size, bool offline);
  // [main-thread & !processing; takes the instance mutex] handle_reset with
  // the stored set-up, as when the host restarts processing.
  void reset();
  // [main-thread & active & !processing; takes the instance mutex]
  // handle_activate / handle_deactivate; every adapter calls them around
  // processing.
  void activate();
  void deactivate();
  // [audio-thread & active; takes the instance mutex; no allocation]
  // handle_clear_running_state.
  void clear_running_state();
  // [audio-thread & processing & locked] One block of the host's, of either
  // sample size: bypassed, input channel c goes to output channel c
  // (silence where there is no input); otherwise process_audio runs on the
  // first `used_inputs` and `used_outputs` channels (double arrays as they
  // are, float ones widened and narrowed back), in slices of the prepared
  // block size, and host channels beyond ours get silence. Every listed
  // channel must be non-null and hold `frames` samples. False, with the
  // outputs untouched, before processing was set up.
  template <typename Sample>
  bool process_block(Sample* const* inputs, int input_channels, Sample* const* outputs,
                     int output_channels, int used_inputs, int used_outputs, std::int32_t frames);

  // ==== Editor ====

  // [main-thread & creating] Takes the editor; every control bound to a
  // parameter receives that parameter's current normalised value.
  void install_editor(std::unique_ptr<EditorModel> editor);
  bool has_editor() const { return editor_ != nullptr; }
  EditorModel* editor() const { return editor_.get(); }
  // [any-thread & locked; no allocation] One parameter's normalised value to
  // the editor's controls, when there is an editor.
  void show_parameter_value(int index, double normalized);
  // [any-thread; takes the instance mutex; no allocation] Every parameter's
  // current normalised value to the editor's controls.
  void push_values_to_editor();
  // [main-thread] Where the editor's edits go; null (the default) keeps them
  // in the instance. Borrowed: the adapter clears it before it goes.
  void set_host_edit_link(HostEditLink* link) { edit_link_ = link; }

  // ---- EditorHost: the editor's controls call these [main-thread & !locked] ----

  void begin_edit(int index) final;
  void end_edit(int index) final;
  // Clamps into [0, 1] (NaN ignored), stores, applies unless the link says
  // otherwise, then tells the host with the mutex released. Passes on what
  // apply_parameter throws, after the host was told.
  void edit_parameter(int index, double normalized) final;
  void popup_parameter_menu(int index, int x, int y, void* view) final;

 protected:
  void set_current_preset(int index) { current_preset_.store(index, std::memory_order_relaxed); }

 private:
  InstanceContext context_;
  PluginConfig config_;
  ChannelLayout channel_layout_;
  std::vector<Parameter> parameters_;
  std::vector<PresetSlot> presets_;
  mutable std::recursive_mutex mutex_;
  std::atomic<bool> bypassed_{false};
  std::atomic<double> sample_rate_{kDefaultSampleRate};
  std::atomic<std::int32_t> max_block_size_{0};
  std::atomic<bool> processing_offline_{false};
  std::atomic<int> current_preset_{-1};
  ProcessBuffers buffers_;  // prepared by set_up_processing
  std::unique_ptr<EditorModel> editor_;
  HostEditLink* edit_link_ = nullptr;
  int live_side_chain_channels_ = 0;  // set by process_block
};

template <typename Sample>
bool IPlug::process_block(Sample* const* inputs, int input_channels, Sample* const* outputs,
                          int output_channels, int used_inputs, int used_outputs,
                          std::int32_t frames) {
  if (bypassed()) {
    copy_through(inputs, input_channels, outputs, output_channels, frames);
    return true;
  }
  if (buffers_.capacity() <= 0) return false;  // not set up: nothing is allocated
  const int main_inputs = main_input_channel_count();
  live_side_chain_channels_ = std::clamp(std::min(used_inputs, input_channel_count()) - main_inputs,
                                         0, side_chain_channel_count());
  const int outs = std::min(used_outputs, buffers_.output_channels());
  buffers_.process_in_slices(
      inputs, used_inputs, outputs, outs, frames,
      [this](double** in, double** out, std::int32_t count) { process_audio(in, out, count); });
  // Host channels beyond ours would otherwise carry whatever was in them.
  if (output_channels > outs) write_silence(outputs + outs, output_channels - outs, frames);
  return true;
}

}  // namespace OvrinPlug
