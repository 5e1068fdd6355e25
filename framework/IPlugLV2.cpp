/*
 * Runs a plug-in as an LV2 instance, on the audio side and on the UI side. Instantiation reads the
 * host's features, sizes the block buffers and recalls the start preset; after that each run
 * applies changed control ports first and then sends the audio through the buffers in slices.
 * Control ports share their numbers with the parameters, so a port number below the parameter
 * count is also a parameter index. State travels as one binary record under a mapped key. On the
 * UI side edits leave through the host's write callback and come back as port events, and
 * parameter changes happen under the instance mutex.
 */
#include "framework/IPlugLV2.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/DenormalGuard.h"
#include "framework/InstanceLock.h"

namespace OvrinPlug {

std::string lv2_ui_uri(const PluginRegistration& plugin) { return plugin.uri + "#ui"; }

std::string lv2_state_key_uri(const PluginRegistration& plugin) { return plugin.uri + "#record"; }

std::string lv2_preset_uri(const PluginRegistration& plugin, int slot) {
  // Slots count from 0 while the URIs count from 1, so slot 0 ends in "#preset-1".
  return plugin.uri + "#preset-" + std::to_string(slot + 1);
}

const void* lv2_feature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  // The host's array ends with a null pointer. A feature that is present with null data gives the
  // same answer as one that is absent.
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
  // Zero is never a valid URID, and it also marks the end of the options, so it cannot be searched
  // for.
  if (options == nullptr || key == 0) return 0;
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o)
    if (o->key == key && o->type == int_type && o->size == sizeof(std::int32_t) &&
        o->value != nullptr)
      return *static_cast<const std::int32_t*>(o->value);
  return 0;
}

// Zero, negative values and NaN all count as off.
bool is_on(float value) { return value > 0.0f; }

}  // namespace

IPlugLV2::IPlugLV2(const InstanceContext& context, const PluginConfig& config)
    : IPlugBase(config), context_(context) {
  ports_.assign(port_count(), nullptr);
  // One entry for each port from 0 up to and including the free-wheeling port. NaN equals nothing,
  // so the first real value read from a port counts as a change.
  last_control_values_.assign(free_wheeling_port() + 1, std::numeric_limits<float>::quiet_NaN());
}

IPlugLV2::~IPlugLV2() = default;

bool IPlugLV2::lv2_instantiate(const PluginRegistration& plugin, double sample_rate,
                               const LV2_Feature* const* features) {
  if (!std::isfinite(sample_rate) || sample_rate <= 0.0) return false;
  // The map is optional: without it the default block capacity is used, and saving and restoring
  // answer LV2_STATE_ERR_NO_FEATURE.
  map_ = static_cast<LV2_URID_Map*>(const_cast<void*>(lv2_feature(features, LV2_URID__map)));
  std::int32_t announced = 0;
  if (map_ != nullptr) {
    const std::string key = lv2_state_key_uri(plugin);
    urids_.state_key = map_->map(map_->handle, key.c_str());
    urids_.atom_chunk = map_->map(map_->handle, LV2_ATOM__Chunk);
    urids_.atom_int = map_->map(map_->handle, LV2_ATOM__Int);
    urids_.max_block_length = map_->map(map_->handle, LV2_BUF_SIZE__maxBlockLength);
    announced = announced_max_block(features, urids_.max_block_length, urids_.atom_int);
  }
  // An announced size above kMaxBlockCapacity is cut down to it; zero or a negative size falls
  // back to the default.
  const std::int32_t capacity =
      announced > 0 ? std::min(announced, kMaxBlockCapacity) : kDefaultBlockCapacity;
  buffers_.prepare(input_channel_count(), output_channel_count(), capacity);

  const InstanceLock lock(mutex());
  // The rate and capacity are stored before the reset, so that a reset which reads them gets the
  // new ones.
  store_processing_setup(sample_rate, capacity);
  handle_reset();
  if (preset_slot_count() > kStartPresetSlot) recall_preset(kStartPresetSlot);
  return true;
}

// Stores the pointer only; the value behind it is read at the next activate or run. A null pointer
// disconnects the port, and numbers out of range are ignored.
void IPlugLV2::lv2_connect_port(std::uint32_t port, void* data) noexcept {
  if (port < ports_.size()) ports_[port] = static_cast<float*>(data);
}

// Forgets the values seen so far, so that each connected control is applied afresh after the reset
// and before handle_activate sees the parameters.
void IPlugLV2::lv2_activate() {
  const InstanceLock lock(mutex());
  handle_reset();
  std::fill(last_control_values_.begin(), last_control_values_.end(),
            std::numeric_limits<float>::quiet_NaN());
  // The values the host set before activating count as the start, not as
  // changes made while processing.
  apply_changed_controls();
  handle_activate();
}

// The caller holds the instance mutex. Values are compared with what the host last wrote, not with
// the parameter: if a port stays at 0.5 while a restore sets the parameter to 0.8, the next run
// sees no change and 0.8 stands.
void IPlugLV2::apply_changed_controls() {
  for (std::uint32_t port = 0; port < last_control_values_.size(); ++port) {
    const float* control = ports_[port];
    if (control == nullptr) continue;
    const float value = *control;
    // NaN never counts as a value; unchanged values cost nothing.
    if (std::isnan(value) || value == last_control_values_[port]) continue;
    last_control_values_[port] = value;
    if (port == enabled_port()) {
      // The port says enabled, the flag says bypassed, hence the inversion: 1 clears the bypass
      // and 0 sets it.
      set_bypassed(!is_on(value));
    } else if (port == free_wheeling_port()) {
      set_processing_offline(is_on(value));
    } else {
      const int index = static_cast<int>(port);
      Parameter& p = parameter(index);
      p.set_value(static_cast<double>(value));
      show_parameter_value(index, p.normalized());
      apply_parameter(index);
    }
  }
}

void IPlugLV2::lv2_run(std::uint32_t frames) noexcept OVRIN_NONBLOCKING {
  try {
    const DenormalGuard denormals;
    const InstanceLock lock(mutex());
    apply_changed_controls();
    // A run of zero frames still applies the controls above, which LV2 hosts may use to update
    // them without audio.
    if (frames > 0) process_slices(frames);
  } catch (...) {
    // A hook that throws must not take the host down; the block is left as is.
  }
}

void IPlugLV2::process_slices(std::uint32_t frames) {
  const int inputs = buffers_.input_channels();
  const int outputs = buffers_.output_channels();
  // Audio ports of one direction lie next to each other in ports_, so the address of the first
  // serves as a channel array.
  float* const* in = &ports_[first_audio_input_port()];
  float* const* out = &ports_[first_audio_output_port()];
  if (!channels_present(in, inputs) || !channels_present(out, outputs)) return;
  // Clamped before the cast so that the count cannot turn negative: 3000000000 frames become
  // 2147483647.
  const auto count = static_cast<std::int32_t>(std::min<std::uint32_t>(frames, INT32_MAX));
  if (bypassed()) {
    copy_through(in, inputs, out, outputs, count);
    return;
  }
  // Ports carry float while process_audio works on double, so the callback gets widened channels
  // and the length of its own slice, not the length of the block.
  buffers_.process_in_slices(in, inputs, out, outputs, count,
                             [this](double** wide_in, double** wide_out, std::int32_t n) {
                               process_audio(wide_in, wide_out, n);
                             });
}

LV2_State_Status IPlugLV2::lv2_save(LV2_State_Store_Function store, LV2_State_Handle handle) {
  if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
  // Both the key and the type of the stored property come from the map, so nothing can be stored
  // without it.
  if (map_ == nullptr) return LV2_STATE_ERR_NO_FEATURE;
  StateChunk record;
  record.reserve(state_record_size());
  if (!save_state_record(record)) return LV2_STATE_ERR_UNKNOWN;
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
  // A property shorter than the record changes its leading values only and
  // leaves the bypass flag as it is.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::size_t values = state_values_size();
  const InstanceLock lock(mutex());
  // Bytes beyond the record are ignored, since no more than the values and the flag behind them
  // are read.
  load_state_values({bytes, std::min(size, values)});
  if (size >= state_record_size()) set_bypassed(state_record_flag(bytes + values));
  push_values_to_editor();
  return LV2_STATE_SUCCESS;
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
  // Format 0 is LV2's plain float for a control port. Nothing is written back to the host from
  // here, so an edit that returns as an event does not go round again.
  if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
  if (port >= static_cast<std::uint32_t>(parameter_count())) return;
  const float value = *static_cast<const float*>(buffer);
  if (std::isnan(value)) return;
  const int index = static_cast<int>(port);
  const InstanceLock lock(mutex());
  Parameter& p = parameter(index);
  p.set_value(static_cast<double>(value));
  show_parameter_value(index, p.normalized());
}

// The parameter index is passed as the port number. Each call needs a matching end_edit, or the
// host goes on treating the control as held.
void IPlugLV2::begin_edit(int index) {
  if (touch_ != nullptr && index >= 0 && index < parameter_count())
    touch_->touch(touch_->handle, static_cast<std::uint32_t>(index), true);
}

void IPlugLV2::end_edit(int index) {
  if (touch_ != nullptr && index >= 0 && index < parameter_count())
    touch_->touch(touch_->handle, static_cast<std::uint32_t>(index), false);
}

// Takes a normalised value but sends the plain one the parameter kept, because control ports carry
// plain values. With a linear range of -60 to 0, 0.5 leaves as -30.
void IPlugLV2::edit_parameter(int index, double normalized) {
  if (index < 0 || index >= parameter_count() || std::isnan(normalized)) return;
  float plain = 0.0f;
  {
    const InstanceLock lock(mutex());
    Parameter& p = parameter(index);
    p.set_normalized(normalized);
    plain = static_cast<float>(p.value());
  }
  // The host is called without the instance mutex held.
  if (write_ != nullptr)
    write_(controller_, static_cast<std::uint32_t>(index), sizeof plain, 0, &plain);
}

void IPlugLV2::popup_parameter_menu(int, int, int, void*) {}

}  // namespace OvrinPlug
