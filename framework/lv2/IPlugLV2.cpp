/*
 * Adapts one plug-in to LV2's port-based calls. Instantiation sizes processing and looks up the
 * URIDs, port connections only store pointers, activation resets and takes the control values, and
 * a run applies changed controls, processes audio, then writes output values. In a UI instance the
 * same object works the other way: port events set the parameters, and edits leave through the
 * host's write function. Both roles rely on a parameter's index being its port number.
 */
#include "framework/lv2/IPlugLV2.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/core/Guarded.h"
#include "framework/core/InstanceLock.h"
#include "framework/core/ProcessBuffers.h"

namespace OvrinPlug {

std::string lv2_ui_uri(const PluginRegistration& plugin) { return plugin.uri + "#ui"; }

// Sessions store the record under this URI, so a changed suffix would leave earlier records
// unfound.
std::string lv2_state_key_uri(const PluginRegistration& plugin) { return plugin.uri + "#record"; }

std::string lv2_preset_uri(const PluginRegistration& plugin, int slot) {
  return plugin.uri + "#preset-" + std::to_string(slot + 1);
}

const void* lv2_feature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
    if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  return nullptr;
}

namespace {

// The host's largest block (buf-size:maxBlockLength among its options), or 0.
std::int32_t announced_max_block(const LV2_Feature* const* features, LV2_URID key,
                                 LV2_URID int_type) {
  const auto* options =
      static_cast<const LV2_Options_Option*>(lv2_feature(features, LV2_OPTIONS__options));
  // URID 0 is what a failed mapping gives, so it can't serve as a search key.
  if (options == nullptr || key == 0) return 0;
  // The list ends at an entry with both key and value zero; an option of another type or size is
  // passed over, not converted.
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
    if (o->key == key && o->type == int_type && o->size == sizeof(std::int32_t) &&
        o->value != nullptr)
      return *static_cast<const std::int32_t*>(o->value);
  return 0;
}

bool is_on(float value) { return value > 0.0f; }

// Clamps before the signed cast: 3000000000 frames become 2147483647 instead of a negative count.
std::int32_t frame_count(std::uint32_t frames) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(frames, INT32_MAX));
}

}  // namespace

IPlugLV2::IPlugLV2(std::unique_ptr<IPlug> plugin) : plugin_(std::move(plugin)) {
  ports_.assign(port_count(), nullptr);
  // Only the control ports, which come first, have an entry here. NaN equals nothing, itself
  // included, so the first real value read from a port counts as changed.
  last_control_values_.assign(free_wheeling_port() + 1, std::numeric_limits<float>::quiet_NaN());
  plugin_->set_host_edit_link(this);
}

// The plug-in is still alive here, since members are destroyed after this body; unlinking first
// keeps it from calling a half-destroyed object.
IPlugLV2::~IPlugLV2() { plugin_->set_host_edit_link(nullptr); }

bool IPlugLV2::lv2_instantiate(const PluginRegistration& plugin, double sample_rate,
                               const LV2_Feature* const* features) {
  if (!std::isfinite(sample_rate) || sample_rate <= 0.0) return false;
  map_ = static_cast<LV2_URID_Map*>(const_cast<void*>(lv2_feature(features, LV2_URID__map)));
  std::int32_t announced = 0;
  // Without a URID map the plug-in still runs: the IDs stay 0, the block capacity is the default,
  // and save and restore answer that the feature is missing.
  if (map_ != nullptr) {
    const std::string key = lv2_state_key_uri(plugin);
    urids_.state_key = map_->map(map_->handle, key.c_str());
    urids_.atom_chunk = map_->map(map_->handle, LV2_ATOM__Chunk);
    urids_.atom_int = map_->map(map_->handle, LV2_ATOM__Int);
    urids_.max_block_length = map_->map(map_->handle, LV2_BUF_SIZE__maxBlockLength);
    announced = announced_max_block(features, urids_.max_block_length, urids_.atom_int);
  }
  // An announced 512 is used as is, 100000 is cut to 65536, and 0 or a negative length gives 4096.
  const std::int32_t capacity =
      announced > 0 ? std::min(announced, kMaxBlockCapacity) : kDefaultBlockCapacity;
  plugin_->set_up_processing(sample_rate, capacity, false);
  if (plugin_->preset_slot_count() > IPlug::kStartPresetSlot)
    plugin_->recall_preset(IPlug::kStartPresetSlot);
  return true;
}

void IPlugLV2::lv2_connect_port(std::uint32_t port, void* data) noexcept {
  // Only the pointer is kept; a control's value is read at activation and in each run, and null
  // marks a port as unconnected.
  if (port < ports_.size()) ports_[port] = static_cast<float*>(data);
}

void IPlugLV2::lv2_activate() {
  const InstanceLock lock(plugin_->mutex());
  // The reset comes before the controls so that they act on a cleared state, and activation comes
  // last, with their values in place.
  plugin_->handle_reset();
  // Forgetting the last values makes every connected port apply again, even one whose value stands
  // unchanged while a restored record moved the parameter.
  std::fill(last_control_values_.begin(), last_control_values_.end(),
            std::numeric_limits<float>::quiet_NaN());
  // The values the host set before activating count as the start, not as
  // changes made while processing.
  apply_changed_controls();
  plugin_->activate();
}

void IPlugLV2::lv2_deactivate() { plugin_->deactivate(); }

// Takes no lock itself: lv2_activate holds the instance mutex around it, and lv2_run calls it
// inside guarded_process.
void IPlugLV2::apply_changed_controls() {
  for (std::uint32_t port = 0; port < last_control_values_.size(); ++port) {
    const float* control = ports_[port];
    if (control == nullptr) continue;
    const float value = *control;
    // Unchanged values cost one comparison; NaN never counts as a value.
    if (value == last_control_values_[port] || std::isnan(value)) continue;
    last_control_values_[port] = value;
    if (port == enabled_port()) {
      plugin_->set_bypassed(!is_on(value));
    } else if (port == free_wheeling_port()) {
      plugin_->set_processing_offline(is_on(value));
    } else {
      plugin_->set_plain_parameter_from_host(static_cast<int>(port), static_cast<double>(value));
    }
  }
}

void IPlugLV2::lv2_run(std::uint32_t frames) noexcept OVRIN_NONBLOCKING {
  // The first lambda is the normal path, ordered so that new control values reach the same block;
  // with zero frames it still applies controls and writes output values. The second silences the
  // outputs if the plug-in throws.
  guarded_process(
      *plugin_, false,
      [&] {
        apply_changed_controls();
        if (frames > 0) process_slices(frames);
        write_output_values();
        return true;
      },
      [&] { silence_outputs(frames); });
}

void IPlugLV2::process_slices(std::uint32_t frames) {
  const int main_inputs = plugin_->main_input_channel_count();
  const int side_chain = plugin_->side_chain_channel_count();
  const int outputs = output_channel_count();
  float* const* in = &ports_[first_audio_input_port()];
  float* const* out = &ports_[first_audio_output_port()];
  if (!channels_present(in, main_inputs) || !channels_present(out, outputs)) return;
  // The side-chain's ports follow the main input's; a host that leaves them
  // unconnected gives no side-chain.
  const int inputs =
      main_inputs + (channels_present(in + main_inputs, side_chain) ? side_chain : 0);
  // The side-chain counts whole or not at all: with 2 main and 2 side-chain channels, inputs is 4
  // or 2, never 3.
  plugin_->process_block(in, inputs, out, outputs, inputs, outputs, frame_count(frames));
}

void IPlugLV2::write_output_values() {
  for (int i = 0; i < plugin_->output_value_count(); ++i)
    if (float* port = ports_[first_output_value_port() + static_cast<std::uint32_t>(i)])
      *port = static_cast<float>(plugin_->output_value(i));
}

void IPlugLV2::silence_outputs(std::uint32_t frames) {
  write_silence(&ports_[first_audio_output_port()], output_channel_count(), frame_count(frames));
}

LV2_State_Status IPlugLV2::lv2_save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  StateChunk record;
  record.reserve(plugin_->state_record_size());
  if (!plugin_->save_state_record(record)) return LV2_STATE_ERR_UNKNOWN;
  // The record is local to this call, so store has to take its bytes before returning.
  return store(handle, urids_.state_key, record.data(), record.size(), urids_.atom_chunk,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status IPlugLV2::lv2_restore(LV2_State_Retrieve_Function retrieve,
                                       LV2_State_Handle handle) {
  if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  std::size_t size = 0;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  const void* data = retrieve(handle, urids_.state_key, &size, &type, &flags);
  if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
  if (type != urids_.atom_chunk) return LV2_STATE_ERR_BAD_TYPE;
  const std::span record(static_cast<const std::uint8_t*>(data), size);
  // LV2's state status list has no code for a wrong size: a property too
  // short to be a record is not of the record's type.
  return plugin_->restore_state_record(record) ? LV2_STATE_SUCCESS : LV2_STATE_ERR_BAD_TYPE;
}

// ---- The UI instance ----

void IPlugLV2::attach_ui_host(LV2UI_Write_Function write, LV2UI_Controller controller,
                              const LV2UI_Touch* touch) {
  write_ = write;
  controller_ = controller;
  touch_ = touch;
}

void IPlugLV2::lv2_port_event(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                              const void* buffer) {
  // Format 0 is LV2's plain float; events in another format, such as atoms, are dropped.
  if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
  if (port >= static_cast<std::uint32_t>(parameter_count())) return;
  const float value = *static_cast<const float*>(buffer);
  if (std::isnan(value)) return;
  const int index = static_cast<int>(port);
  const InstanceLock lock(plugin_->mutex());
  Parameter& p = plugin_->parameter(index);
  p.set_value(static_cast<double>(value));
  plugin_->show_parameter_value(index, p.normalized());
}

void IPlugLV2::begin_edit(int index) {
  if (touch_ != nullptr) touch_->touch(touch_->handle, static_cast<std::uint32_t>(index), true);
}

void IPlugLV2::end_edit(int index) {
  if (touch_ != nullptr) touch_->touch(touch_->handle, static_cast<std::uint32_t>(index), false);
}

// Sends the parameter's current value and ignores the normalized argument, so the parameter must
// already hold the edit when this is called.
void IPlugLV2::perform_edit(int index, double) {
  // Ports carry plain values.
  const float plain = static_cast<float>(plugin_->parameter(index).value());
  if (write_ != nullptr)
    write_(controller_, static_cast<std::uint32_t>(index), sizeof plain, 0, &plain);
}

void IPlugLV2::popup_parameter_menu(int, int, int, void*) {}

}  // namespace OvrinPlug
