// The format-free base of every plug-in: configuration, parameters, preset slots,
// saved values, the per-instance mutex and the hooks a plug-in overrides.
// Nothing here knows about any plug-in format; IPlugVST3 and IPlugLV2 build on it.
#pragma once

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

#include "framework/ChannelLayout.h"
#include "framework/EditorModel.h"
#include "framework/Parameter.h"
#include "framework/PluginConfig.h"
#include "framework/PresetSlot.h"
#include "framework/StateChunk.h"
#include "framework/editor/EditorHost.h"

namespace OvrinPlug {

// The editor's host in every format: the texts of the parameters are the
// same everywhere; how grabs, edits and menus reach the host is the format
// layer's part.
class IPlugBase : public EditorHost {
 public:
  static constexpr double kDefaultSampleRate = 44100.0;

  // [ui-thread] Reserves config.parameter_count undeclared parameters and
  // config.preset_slot_count empty slots; the sample rate is 44100 until the
  // host sets one up.
  explicit IPlugBase(const PluginConfig& config);
  IPlugBase(const IPlugBase&) = delete;
  IPlugBase& operator=(const IPlugBase&) = delete;

  // ---- Hooks for the plug-in, in this order ----

  // [ui-thread] The host released the instance for the last time.
  virtual ~IPlugBase();
  // [ui-thread, under the instance mutex] The host set up processing; the new
  // sample_rate() and max_block_size() are already stored.
  virtual void handle_reset();
  // [ui-thread, under the instance mutex] The host activates processing
  // (after set-up, and again whenever it switches processing on). Not real
  // time: the plug-in may wait here for its own background work, so that the
  // first block does not depend on that work's timing.
  virtual void handle_activate();
  // [any thread, under the instance mutex] A new plain value of parameter
  // `index` is stored: host automation (before the block it belongs to), an
  // edit in the editor, and every preset or state restore (all indices in
  // order, after all values are stored).
  virtual void apply_parameter(int index);
  // [audio-thread, under the instance mutex] One block: `inputs` and `outputs`
  // hold one array of `frames` doubles per channel of the current buses (at
  // most input_channel_count() and output_channel_count()); frames is never
  // above max_block_size(). An input and an output array may be the same
  // memory. Not called while bypassed. Must not allocate, lock, log or do I/O.
  virtual void process_audio(double** inputs, double** outputs, std::int32_t frames) = 0;

  // ---- Configuration ----

  const PluginConfig& config() const { return config_; }
  const ChannelLayout& channel_layout() const { return channel_layout_; }
  // True when some channel pair has these counts; a negative count matches any.
  bool legal_io(int inputs, int outputs) const { return channel_layout_.legal_io(inputs, outputs); }
  int input_channel_count() const { return channel_layout_.max_inputs(); }
  int output_channel_count() const { return channel_layout_.max_outputs(); }

  // ---- Parameters ----

  int parameter_count() const { return static_cast<int>(parameters_.size()); }
  // [ui-thread, at construction] See Parameter::declare. False (and nothing
  // changed) for an index outside the configured count.
  bool declare_parameter(int index, std::string name, double default_value, double min, double max,
                         double step, std::string label, double shape = 1.0);
  // Throws std::out_of_range for an index outside the configured count.
  Parameter& parameter(int index);
  const Parameter& parameter(int index) const;
  // [any thread] The current plain value; 0.0 for an index outside the count.
  double parameter_value(int index) const;
  // [ui-thread] The display text of the parameter's current value ("10.0");
  // empty for an index outside the count. Always terminated when size > 0.
  void parameter_text(int index, char* out, std::size_t size) const final;
  // [ui-thread] Typed text as a normalised value: its leading decimal number
  // (none gives 0), clamped into the parameter's range. 0 for an unknown index.
  double parse_parameter_text(int index, const char* text) const final;

  // ---- Preset slots ----

  int preset_slot_count() const { return static_cast<int>(presets_.size()); }
  // Throws std::out_of_range for an index outside the slots.
  const PresetSlot& preset_slot(int index) const;
  // [ui-thread, at construction] Fills the first slot not yet made with `name`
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
  // [any thread, under the instance mutex; no allocation] Restores slot `index`:
  // every value clamped into its range and stored, then apply_parameter for all
  // indices in order; the slot becomes the current preset and the editor
  // follows. A slot never made instead captures the current values under the
  // name "user preset <n>". False for an index outside the slots.
  bool recall_preset(int index);
  // The slot every format layer restores when it starts an instance (VST 3 in
  // initialize, LV2 in instantiate), so that all formats start alike.
  static constexpr int kStartPresetSlot = 0;
  // [any thread] Parameter `index`'s value once an instance has started: its
  // value in the start slot as restoring stores it (clamped), or the declared
  // default when that slot is not made or holds no number for it. LV2 declares
  // it as the port's default, so that a host's reset lands on it too.
  double start_value(int index) const;
  // [any thread] The slot last restored, -1 before any.
  int current_preset() const { return current_preset_.load(std::memory_order_relaxed); }

  // ---- Saved values ----

  // [any thread, under the instance mutex] Appends every parameter's plain value
  // as a little-endian double, in index order. True unless nothing could be
  // written.
  bool SerializeParams(StateChunk& chunk) const;
  // [any thread, under the instance mutex; no allocation] Reads up to one double
  // per parameter from `start_pos` and stores each clamped into its range; a
  // field that is missing or holds a NaN leaves its parameter as it is. Then
  // calls apply_parameter for every index in order. Returns the position after
  // the last value read, or -1 when the chunk ended early.
  int UnserializeParams(const StateChunk& chunk, int start_pos);

  // The saved record every format stores: the parameter values as above, then
  // the bypass flag as a little-endian int32 (1 on, 0 off). No header.
  std::size_t state_record_size() const { return state_values_size() + sizeof(std::int32_t); }
  // Its leading part: one little-endian double per parameter.
  std::size_t state_values_size() const { return parameters_.size() * sizeof(double); }
  // [ui-thread, under the instance mutex] Appends the record to `chunk`.
  bool save_state_record(StateChunk& chunk) const;
  // [any thread, takes the instance mutex] The parameter part of a record:
  // `values` replaces the leading bytes of the current values' part, so a
  // short one changes only the leading parameters; all are stored clamped,
  // then applied in index order. Bytes past the part are ignored. False when
  // there are no parameters.
  bool load_state_values(std::span<const std::uint8_t> values);
  // The record's bypass flag from its four little-endian bytes: any non-zero
  // value is on.
  static bool state_record_flag(const std::uint8_t* bytes);

  // ---- Processing state ----

  // The per-instance lock. Recursive: hooks may take it again while the
  // framework holds it. Every hook but the destructor runs with it held.
  std::recursive_mutex& mutex() const { return mutex_; }
  // [any thread] While bypassed, process copies input to output and does not
  // call process_audio.
  bool bypassed() const { return bypassed_.load(std::memory_order_relaxed); }
  void set_bypassed(bool on) { bypassed_.store(on, std::memory_order_relaxed); }
  // [any thread] Hz; 44100 until the host sets up processing.
  double sample_rate() const { return sample_rate_.load(std::memory_order_relaxed); }
  // [any thread] Frames; 0 until the host sets up processing.
  std::int32_t max_block_size() const { return max_block_size_.load(std::memory_order_relaxed); }
  // [any thread] True when the host set up offline processing (an export, a
  // render to a file). Then nobody listens live: process_audio may wait for the
  // plug-in's own background work, so that every run gives the same samples.
  bool processing_offline() const { return processing_offline_.load(std::memory_order_relaxed); }

  // ---- Editor ----

  // [ui-thread, under the instance mutex] Takes the editor; every control bound
  // to a parameter receives that parameter's current normalised value.
  void install_editor(std::unique_ptr<EditorModel> editor);
  bool has_editor() const { return editor_ != nullptr; }
  EditorModel* editor() const { return editor_.get(); }
  // [any thread, under the instance mutex; no allocation] Gives one parameter's
  // normalised value to the editor's controls, when there is an editor.
  void show_parameter_value(int index, double normalized);
  // [any thread, under the instance mutex; no allocation] Every parameter's
  // current normalised value to the editor's controls.
  void push_values_to_editor();

 protected:
  // [ui-thread, under the instance mutex] Stored by the format layer when the
  // host sets up processing, before handle_reset.
  void store_processing_setup(double sample_rate, std::int32_t max_block_size,
                              bool offline = false);
  // [any thread] Offline (free-wheeling) processing switched on or off between
  // blocks, as a host may do while processing.
  void set_processing_offline(bool on) { processing_offline_.store(on, std::memory_order_relaxed); }
  void set_current_preset(int index) { current_preset_.store(index, std::memory_order_relaxed); }

 private:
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
  std::unique_ptr<EditorModel> editor_;
};

}  // namespace OvrinPlug
