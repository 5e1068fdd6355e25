// The LV2 face of a plug-in. One object per LV2 instance: the host drives it
// through the plug-in descriptor (LV2Entry.cpp), which forwards each call here.
// The same class also serves the plug-in's UI instance, where it holds the
// parameter values the host reports and sends the editor's edits to the host.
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

#include "support/Realtime.h"
#include "framework/IPlugBase.h"
#include "framework/PluginConfig.h"
#include "framework/PluginRegistration.h"
#include "framework/ProcessBuffers.h"

namespace OvrinPlug {

// The URIs derived from the plug-in's own: its UI, the state property holding
// the saved record, and each factory preset (by slot).
std::string lv2_ui_uri(const PluginRegistration& plugin);
std::string lv2_state_key_uri(const PluginRegistration& plugin);
std::string lv2_preset_uri(const PluginRegistration& plugin, int slot);
// The data of the host feature `uri` in a null-terminated list, null if absent.
const void* lv2_feature(const LV2_Feature* const* features, const char* uri);

class IPlugLV2 : public IPlugBase {
 public:
  // Frames processed per slice when the host announces no maximum block.
  static constexpr std::int32_t kDefaultBlockCapacity = 4096;
  static constexpr std::int32_t kMaxBlockCapacity = 65536;

  // [instantiation, under the module's creation lock]
  IPlugLV2(const InstanceContext& context, const PluginConfig& config);
  ~IPlugLV2() override;

  const InstanceContext& instance_context() const { return context_; }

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

  // [instantiation] Takes the host's rate, its URID map (for the state) and
  // the largest block it announces, sizes every buffer and resets. False for a
  // rate that is not a positive finite number.
  bool lv2_instantiate(const PluginRegistration& plugin, double sample_rate,
                       const LV2_Feature* const* features);
  // [audio-thread or instantiation] Ports beyond port_count() are ignored.
  void lv2_connect_port(std::uint32_t port, void* data) noexcept;
  // [instantiation] Clears the running state (handle_reset); every control
  // port counts as changed at the next run.
  void lv2_activate();
  // [audio-thread, under the instance mutex] Applies the control ports that
  // changed, then processes the block (bypassed: input copied to output), in
  // slices of the prepared capacity. Unconnected audio ports or zero frames
  // leave the audio alone. Flush-to-zero and denormals-are-zero for the call.
  // Allocates nothing, takes no other lock.
  void lv2_run(std::uint32_t frames) noexcept OVRIN_NONBLOCKING;
  // [ui-thread or instantiation, under the instance mutex] The saved record as
  // one property (an atom:Chunk, portable and plain data).
  LV2_State_Status lv2_save(LV2_State_Store_Function store, LV2_State_Handle handle);
  LV2_State_Status lv2_restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  // ---- The UI instance ----

  // [ui-thread] Edits in the editor go to the host as port writes (plain
  // values as floats); grabs and releases through `touch` when the host has it.
  void attach_ui_host(LV2UI_Write_Function write, LV2UI_Controller controller,
                      const LV2UI_Touch* touch);
  // [ui-thread] The host reports a port's value: a parameter's knob follows.
  void lv2_port_event(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                      const void* buffer);

  // ---- EditorHost ----

  void begin_edit(int index) override;
  void end_edit(int index) override;
  // [ui-thread] Stores the value and writes it to the host's port; the plug-in
  // instance applies it when it reads the port.
  void edit_parameter(int index, double normalized) override;
  // LV2 hosts offer no parameter menu to a UI.
  void popup_parameter_menu(int index, int x, int y, void* view) override;

 private:
  struct Urids {
    LV2_URID state_key = 0;
    LV2_URID atom_chunk = 0;
    LV2_URID atom_int = 0;
    LV2_URID max_block_length = 0;
  };

  void apply_changed_controls();
  void process_slices(std::uint32_t frames);

  InstanceContext context_;
  LV2_URID_Map* map_ = nullptr;
  Urids urids_;
  std::vector<float*> ports_;
  // The value last taken from each control port; NaN until the first run.
  std::vector<float> last_control_values_;
  ProcessBuffers buffers_;  // prepared in instantiate

  LV2UI_Write_Function write_ = nullptr;
  LV2UI_Controller controller_ = nullptr;
  const LV2UI_Touch* touch_ = nullptr;
};

}  // namespace OvrinPlug
