/*
 * Holds a plug-in's parameters, preset slots, bypass flag and processing set-up, and carries
 * changes to the plug-in's hooks, the editor and the host. A new value is stored first and then
 * handed to apply_parameter; restores store the whole set before the first hook runs. The instance
 * mutex guards these steps and is recursive, because methods nest: recall_preset holds it while
 * UnserializeParams and push_values_to_editor take it again. The set_..._from_host methods take no
 * lock themselves and rely on the caller holding it.
 */
#include "framework/core/IPlug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "framework/core/InstanceLock.h"

namespace OvrinPlug {

namespace {

// A NaN passes through both comparisons unchanged, so callers must reject it before they clamp.
double clamp_unit(double value) { return std::min(std::max(value, 0.0), 1.0); }

// The bypass flag from the bytes after a record's values: they are its
// leading little-endian bytes, the missing ones zero; any non-zero value is on.
bool record_flag(std::span<const std::uint8_t> bytes) {
  // Bytes 00 01 give 256, which is on; an empty span leaves 0, which is off.
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), sizeof value); ++i)
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return value != 0;
}

}  // namespace

// Negative counts are raised to 0 before the cast, since a negative int turned into size_t would
// ask for a huge vector.
IPlug::IPlug(const InstanceContext& context, const PluginConfig& config)
    : context_(context),
      config_(config),
      channel_layout_(ChannelLayout::parse(config.channel_configuration)),
      parameters_(static_cast<std::size_t>(std::max(config.parameter_count, 0))),
      presets_(static_cast<std::size_t>(std::max(config.preset_slot_count, 0))) {
  // A slot may be filled from the audio thread (a preset change arriving with a
  // block), so its storage is reserved now.
  for (PresetSlot& slot : presets_) {
    slot.name.reserve(PresetSlot::kMaxNameLength);
    slot.values.reserve(parameters_.size() * sizeof(double));
  }
}

IPlug::~IPlug() = default;

void IPlug::handle_reset() {}

void IPlug::handle_activate() {}

void IPlug::handle_deactivate() {}

void IPlug::handle_clear_running_state() {}

void IPlug::apply_parameter(int) {}

double IPlug::output_value(int) const { return 0.0; }

// By default the flag follows the values directly: with 3 parameters it begins at byte 24.
std::size_t IPlug::state_flag_offset(std::span<const std::uint8_t>) const {
  return state_values_size();
}

bool IPlug::declare_parameter(int index, std::string name, double default_value, double min,
                              double max, double step, std::string label, double shape) {
  if (index < 0 || index >= parameter_count()) return false;
  parameters_[static_cast<std::size_t>(index)].declare(std::move(name), default_value, min, max,
                                                       step, std::move(label), shape);
  return true;
}

Parameter& IPlug::parameter(int index) {
  if (index < 0 || index >= parameter_count()) throw std::out_of_range("parameter index");
  return parameters_[static_cast<std::size_t>(index)];
}

const Parameter& IPlug::parameter(int index) const {
  if (index < 0 || index >= parameter_count()) throw std::out_of_range("parameter index");
  return parameters_[static_cast<std::size_t>(index)];
}

double IPlug::parameter_value(int index) const {
  if (index < 0 || index >= parameter_count()) return 0.0;
  return parameters_[static_cast<std::size_t>(index)].value();
}

bool IPlug::set_parameter_from_host(int index, double normalized) {
  if (index < 0 || index >= parameter_count() || std::isnan(normalized)) return false;
  const double value = clamp_unit(normalized);
  parameters_[static_cast<std::size_t>(index)].set_normalized(value);
  show_parameter_value(index, value);
  apply_parameter(index);
  return true;
}

bool IPlug::set_plain_parameter_from_host(int index, double plain) {
  if (index < 0 || index >= parameter_count() || std::isnan(plain)) return false;
  Parameter& p = parameters_[static_cast<std::size_t>(index)];
  p.set_value(plain);
  // The editor gets the value read back from the parameter, not the argument, so it shows what was
  // really stored.
  show_parameter_value(index, p.normalized());
  apply_parameter(index);
  return true;
}

void IPlug::parameter_text(int index, char* out, std::size_t size) const {
  if (size == 0) return;
  // Terminated before the index is checked, so that an unknown index yields an empty string rather
  // than stale bytes.
  out[0] = '\0';
  if (index < 0 || index >= parameter_count()) return;
  const Parameter& p = parameter(index);
  p.format(p.value(), out, size);
}

double IPlug::parse_parameter_text(int index, const char* text) const {
  if (index < 0 || index >= parameter_count()) return 0.0;
  const Parameter& p = parameter(index);
  double plain = 0.0;
  // Text without a number counts as 0, which may lie outside the range: for 20 to 20000 the result
  // is the position of 20.
  if (!p.parse(text, plain)) plain = p.clamp(0.0);
  return p.to_normalized(plain);
}

const PresetSlot& IPlug::preset_slot(int index) const {
  if (index < 0 || index >= preset_slot_count()) throw std::out_of_range("preset slot index");
  return presets_[static_cast<std::size_t>(index)];
}

bool IPlug::add_factory_preset_values(std::string_view name, std::span<const double> values) {
  if (values.size() != parameters_.size()) return false;
  // Slots fill in call order, so the first preset added to an empty set lands in slot 0, the one
  // start_value reads.
  const auto free_slot = std::find_if(presets_.begin(), presets_.end(),
                                      [](const PresetSlot& slot) { return !slot.made; });
  if (free_slot == presets_.end()) return false;
  free_slot->made = true;
  free_slot->name.assign(name.substr(0, PresetSlot::kMaxNameLength));
  free_slot->values.clear();
  for (const double value : values) free_slot->values.put_double(value);
  return true;
}

bool IPlug::recall_preset(int index) {
  if (index < 0 || index >= preset_slot_count()) return false;
  const InstanceLock lock(mutex_);
  PresetSlot& slot = presets_[static_cast<std::size_t>(index)];
  bool ok = false;
  if (slot.made) {
    // UnserializeParams answers -1 for a chunk that ends early and 0 when there are no parameters;
    // neither counts as a restore.
    ok = UnserializeParams(slot.values, 0) > 0;
  } else {
    // The number comes from the names already present, not from the slot index: with two such
    // slots the new one becomes "user preset 3". The text is built in a stack buffer to keep this
    // path free of allocation.
    const auto user_slots = std::count_if(
        presets_.begin(), presets_.end(),
        [](const PresetSlot& s) { return s.name.find("user preset") != std::string::npos; });
    char name[PresetSlot::kMaxNameLength + 1];
    std::snprintf(name, sizeof name, "%s %d", "user preset", static_cast<int>(user_slots) + 1);
    slot.made = true;
    slot.name.assign(name);  // within the reserved capacity
    slot.values.clear();
    ok = SerializeParams(slot.values);
  }
  // The slot becomes current only on success; otherwise current_preset() keeps its earlier answer.
  if (ok) {
    set_current_preset(index);
    push_values_to_editor();
  }
  return ok;
}

double IPlug::start_value(int index) const {
  // Throws for an unknown index, unlike parameter_value, which answers 0.0.
  const Parameter& p = parameter(index);
  if (kStartPresetSlot >= preset_slot_count() || !preset_slot(kStartPresetSlot).made)
    return p.default_value();
  double value = 0.0;
  // Values lie back to back, 8 bytes each, so index 3 is read at byte 24.
  const int pos = index * static_cast<int>(sizeof(double));
  if (preset_slot(kStartPresetSlot).values.get_double(value, pos) < 0 || std::isnan(value))
    return p.default_value();
  // Factory values are stored in the slot as given, so they are clamped here to agree with what a
  // restore stores.
  return p.clamp(value);
}

bool IPlug::SerializeParams(StateChunk& chunk) const {
  const InstanceLock lock(mutex_);
  // Without parameters the loop is skipped and the answer stays true.
  bool ok = true;
  for (std::size_t i = 0; i < parameters_.size() && ok; ++i) {
    chunk.put_double(parameters_[i].value());
    ok = chunk.size() > 0;
  }
  return ok;
}

int IPlug::UnserializeParams(const StateChunk& chunk, int start_pos) {
  const InstanceLock lock(mutex_);
  int pos = start_pos;
  for (std::size_t i = 0; i < parameters_.size() && pos >= 0; ++i) {
    double value = 0.0;
    pos = chunk.get_double(value, pos);
    // Once the chunk runs out, pos is negative and the loop ends; the remaining parameters keep
    // their values.
    if (pos >= 0) parameters_[i].set_value(value);  // ignores a NaN
  }
  // Runs as a second pass so that a hook reading other parameters finds the whole new set. It
  // covers every index even after an early end.
  for (int i = 0; i < parameter_count(); ++i) apply_parameter(i);
  return pos;
}

bool IPlug::save_state_record(StateChunk& chunk) const {
  const InstanceLock lock(mutex_);
  // Takes the mutex a second time on this thread, which works only because it is recursive.
  if (!SerializeParams(chunk)) return false;
  chunk.put_int32(bypassed() ? 1 : 0);
  return true;
}

bool IPlug::restore_state_record(std::span<const std::uint8_t> record, FlagRule flag) {
  const std::size_t values = state_values_size();
  // A record that ends inside a value would splice that value from two.
  if (values == 0 || record.size() < values) return false;
  StateChunk chunk;
  chunk.put_bytes(record.data(), values);
  const InstanceLock lock(mutex_);
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    double value = 0.0;
    // The result needs no check: the chunk holds exactly one double for each index visited.
    chunk.get_double(value, static_cast<int>(i * sizeof(double)));
    parameters_[i].set_value(value);  // ignores a NaN
  }
  // Set before the hooks run, so that apply_parameter already sees the restored bypass state.
  if (flag == FlagRule::kFromRecord) set_bypassed(record_flag(record.subspan(values)));
  for (int i = 0; i < parameter_count(); ++i) apply_parameter(i);
  push_values_to_editor();
  return true;
}

void IPlug::set_up_processing(double sample_rate, std::int32_t max_block_size, bool offline) {
  // Everything a block may need is allocated here, outside the lock; the old
  // buffers go away after it is released.
  ProcessBuffers fresh;
  // If this throws, the old buffers and set-up are still in place, because only the local object
  // was touched.
  fresh.prepare(input_channel_count(), output_channel_count(), max_block_size);
  const InstanceLock lock(mutex_);
  // fresh now owns the old buffers. It is declared before the lock and therefore destroyed after
  // it, so the order of the two declarations matters.
  std::swap(buffers_, fresh);
  sample_rate_.store(sample_rate, std::memory_order_relaxed);
  max_block_size_.store(max_block_size, std::memory_order_relaxed);
  processing_offline_.store(offline, std::memory_order_relaxed);
  // Comes last because the hook reads the new rate and block size through the accessors.
  handle_reset();
}

void IPlug::reset() {
  const InstanceLock lock(mutex_);
  handle_reset();
}

void IPlug::activate() {
  const InstanceLock lock(mutex_);
  handle_activate();
}

void IPlug::deactivate() {
  const InstanceLock lock(mutex_);
  handle_deactivate();
}

void IPlug::clear_running_state() {
  const InstanceLock lock(mutex_);
  handle_clear_running_state();
}

void IPlug::install_editor(std::unique_ptr<EditorModel> editor) {
  const InstanceLock lock(mutex_);
  editor_ = std::move(editor);
  // Brings the new controls to the current values at once, instead of leaving them until the next
  // change.
  push_values_to_editor();
}

void IPlug::show_parameter_value(int index, double normalized) {
  if (editor_) editor_->show_parameter_value(index, normalized);
}

void IPlug::push_values_to_editor() {
  if (!editor_) return;
  const InstanceLock lock(mutex_);
  for (int i = 0; i < parameter_count(); ++i)
    editor_->show_parameter_value(i, parameters_[static_cast<std::size_t>(i)].normalized());
}

void IPlug::begin_edit(int index) {
  if (edit_link_ != nullptr && index >= 0 && index < parameter_count())
    edit_link_->begin_edit(index);
}

void IPlug::end_edit(int index) {
  if (edit_link_ != nullptr && index >= 0 && index < parameter_count()) edit_link_->end_edit(index);
}

void IPlug::edit_parameter(int index, double normalized) {
  if (index < 0 || index >= parameter_count() || std::isnan(normalized)) return;
  const double value = clamp_unit(normalized);
  // A throwing hook must not cut the edit short: the value is already stored, so the exception is
  // kept until the host has been told.
  std::exception_ptr refused;
  {
    const InstanceLock lock(mutex_);
    parameter(index).set_normalized(value);
    // Without a link this instance is the only one to apply the edit; a link may decline when
    // another instance does the processing.
    if (edit_link_ == nullptr || edit_link_->applies_edits()) {
      try {
        apply_parameter(index);
      } catch (...) {
        refused = std::current_exception();
      }
    }
  }
  // The host hears of the stored value only once the instance is free again:
  // it may wait for its audio thread, which may be waiting for us.
  if (edit_link_ != nullptr) edit_link_->perform_edit(index, value);
  if (refused) std::rethrow_exception(refused);
}

void IPlug::popup_parameter_menu(int index, int x, int y, void* view) {
  if (edit_link_ != nullptr && view != nullptr && index >= 0 && index < parameter_count())
    edit_link_->popup_parameter_menu(index, x, y, view);
}

}  // namespace OvrinPlug
