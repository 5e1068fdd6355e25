// The LV2 face of a plug-in. One object per LV2 instance, holding its plug-in:
// the host drives it through the plug-in descriptor (LV2Entry.cpp), which
// forwards each call here. The same class also serves the plug-in's UI
// instance, where its plug-in holds the parameter values the host reports and
// the editor's edits go to the host as port writes.
//
// Ports, in index order (the bundle's description is written from the same
// layout, LV2Manifest.cpp):
//  - one control input per parameter, port index = parameter index, carrying
//    plain values in the parameter's own units and range;
//  - "enabled" (designation lv2:enabled): above 0 processes, otherwise the
//    input is passed through; the inverse of the bypass flag;
//  - "free_wheeling" (designation lv2:freeWheeling): above 0 while the host
//    renders faster than real time; the plug-in then processes offline;
//  - the audio inputs, then the audio outputs, one per channel.
//
// Control inputs are read at every run() and applied only when they changed.
// The first run after activation takes every port: the host's values, which it
// restores itself with a session, decide. A record restored later holds until
// the host moves a port.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "framework/core/IPlug.h"
#include "framework/core/PluginConfig.h"
#include "framework/core/PluginRegistration.h"
#include "support/Realtime.h"

namespace OvrinPlug {

// The URIs derived from the plug-in's own: its UI, the state property holding
// the saved record, and each factory preset (by slot).
std::string lv2_ui_uri(const PluginRegistration& plugin);
std::string lv2_state_key_uri(const PluginRegistration& plugin);
std::string lv2_preset_uri(const PluginRegistration& plugin, int slot);
// The data of the host feature `uri` in a null-terminated list, null if absent.
const void* lv2_feature(const LV2_Feature* const* features, const char* uri);

class IPlugLV2 final : private HostEditLink {
 public:
  // Frames processed per slice when the host announces no maximum block.
  static constexpr std::int32_t kDefaultBlockCapacity = 4096;
  static constexpr std::int32_t kMaxBlockCapacity = 65536;

  // [main-thread & creating] Owns `plugin`, which is not null.
  explicit IPlugLV2(std::unique_ptr<IPlug> plugin);
  ~IPlugLV2();
  IPlugLV2(const IPlugLV2&) = delete;
  IPlugLV2& operator=(const IPlugLV2&) = delete;

  IPlug& plugin() const { return *plugin_; }
  int parameter_count() const { return plugin_->parameter_count(); }
  int input_channel_count() const { return plugin_->input_channel_count(); }
  int output_channel_count() const { return plugin_->output_channel_count(); }

  // ---- Port layout ----

  std::uint32_t enabled_port() const { return static_cast<std::uint32_t>(parameter_count()); }
  std::uint32_t free_wheeling_port() const { return enabled_port() + 1; }
  std::uint32_t first_audio_input_port() const { return enabled_port() + 2; }
  std::uint32_t first_audio_output_port() const {
    return first_audio_input_port() + static_cast<std::uint32_t>(input_channel_count());
  }
  std::uint32_t port_count() const {
    return first_audio_output_port() + static_cast<std::uint32_t>(output_channel_count());
  }

  // ---- The plug-in instance ----

  // [main-thread & !active] Takes the host's rate, its URID map (for the
  // state) and the largest block it announces, sizes every buffer and resets.
  // False for a rate that is not a positive finite number.
  bool lv2_instantiate(const PluginRegistration& plugin, double sample_rate,
                       const LV2_Feature* const* features);
  // [audio-thread, or main-thread & !processing] Ports beyond port_count()
  // are ignored.
  void lv2_connect_port(std::uint32_t port, void* data) noexcept;
  // [main-thread & !processing] Clears the running state (handle_reset), then
  // the plug-in's activation step; every control port counts as changed at
  // the next run.
  void lv2_activate();
  // [main-thread & !processing] The plug-in's deactivation step.
  void lv2_deactivate();
  // [audio-thread & active & processing] Under the process prelude: applies
  // the control ports that changed, then processes the block (bypassed: input
  // copied to output), in slices of the prepared capacity. Unconnected audio
  // ports or zero frames leave the audio alone. When the plug-in throws,
  // every connected output gets silence. Allocates nothing, takes no other
  // lock.
  void lv2_run(std::uint32_t frames) noexcept OVRIN_NONBLOCKING;
  // [main-thread; takes the instance mutex] The saved record as one property
  // (an atom:Chunk, portable and plain data).
  LV2_State_Status lv2_save(LV2_State_Store_Function store, LV2_State_Handle handle);
  // [main-thread & !processing; takes the instance mutex] The record back: a
  // property shorter than the parameter values is refused
  // (LV2_STATE_ERR_BAD_TYPE) and changes nothing; one without the bypass
  // flag, or with only part of it, gives the flag's missing bytes as zero.
  LV2_State_Status lv2_restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  // ---- The UI instance ----

  // [main-thread] Edits in the editor go to the host as port writes (plain
  // values as floats), not applied here: the plug-in instance applies them
  // when it reads the port. Grabs and releases go through `touch` when the
  // host has it.
  void attach_ui_host(LV2UI_Write_Function write, LV2UI_Controller controller,
                      const LV2UI_Touch* touch);
  // [main-thread] The host reports a port's value: a parameter's knob follows.
  void lv2_port_event(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                      const void* buffer);

 private:
  // ---- HostEditLink: the UI instance's edits ----
  void begin_edit(int index) override;
  void end_edit(int index) override;
  void perform_edit(int index, double normalized) override;
  // LV2 hosts offer no parameter menu to a UI.
  void popup_parameter_menu(int index, int x, int y, void* view) override;
  bool applies_edits() const override { return false; }

  struct Urids {
    LV2_URID state_key = 0;
    LV2_URID atom_chunk = 0;
    LV2_URID atom_int = 0;
    LV2_URID max_block_length = 0;
  };

  void apply_changed_controls();
  void process_slices(std::uint32_t frames);
  void silence_outputs(std::uint32_t frames);

  std::unique_ptr<IPlug> plugin_;
  LV2_URID_Map* map_ = nullptr;
  Urids urids_;
  std::vector<float*> ports_;
  // The value last taken from each control port; NaN until the first run.
  std::vector<float> last_control_values_;

  LV2UI_Write_Function write_ = nullptr;
  LV2UI_Controller controller_ = nullptr;
  const LV2UI_Touch* touch_ = nullptr;
};

}  // namespace OvrinPlug
