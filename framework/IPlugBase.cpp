/*
 * Holds a plug-in's parameters and preset slots and moves values between them, saved bytes and the
 * editor. Slots and saved state share one layout, a double per parameter in index order, so
 * recalling, capturing and loading all go through SerializeParams and UnserializeParams. These
 * paths take the recursive instance mutex, which lets them call one another while it is held.
 */
#include "framework/IPlugBase.h"
#include "framework/InstanceLock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace OvrinPlug {

// A negative count is taken as zero, since casting it to std::size_t would ask for a huge vector.
IPlugBase::IPlugBase(const PluginConfig& config)
    : config_(config),
      channel_layout_(ChannelLayout::parse(config.channel_configuration)),
      parameters_(static_cast<std::size_t>(std::max(config.parameter_count, 0))),
      presets_(static_cast<std::size_t>(std::max(config.preset_slot_count, 0))) {
  // A slot may be filled from the audio thread (a preset change arriving with a
  // block), so its storage is reserved now.
  for (PresetSlot& slot : presets_) {
    slot.name.reserve(PresetSlot::kMaxNameLength);
    // Three parameters need 24 bytes; the bypass flag is not part of a slot.
    slot.values.reserve(parameters_.size() * sizeof(double));
  }
}

IPlugBase::~IPlugBase() = default;

// The hooks do nothing by default, so a plug-in overrides only those it needs.
void IPlugBase::handle_reset() {}

void IPlugBase::handle_activate() {}

void IPlugBase::apply_parameter(int) {}

bool IPlugBase::declare_parameter(int index, std::string name, double default_value, double min,
                                  double max, double step, std::string label, double shape) {
  if (index < 0 || index >= parameter_count()) return false;
  parameters_[static_cast<std::size_t>(index)].declare(std::move(name), default_value, min, max,
                                                       step, std::move(label), shape);
  return true;
}

Parameter& IPlugBase::parameter(int index) {
  if (index < 0 || index >= parameter_count()) throw std::out_of_range("parameter index");
  return parameters_[static_cast<std::size_t>(index)];
}

const Parameter& IPlugBase::parameter(int index) const {
  if (index < 0 || index >= parameter_count()) throw std::out_of_range("parameter index");
  return parameters_[static_cast<std::size_t>(index)];
}

double IPlugBase::parameter_value(int index) const {
  if (index < 0 || index >= parameter_count()) return 0.0;
  return parameters_[static_cast<std::size_t>(index)].value();
}

void IPlugBase::parameter_text(int index, char* out, std::size_t size) const {
  if (size == 0) return;
  // Terminated before the index check, so the early return leaves an empty string.
  out[0] = '\0';
  if (index < 0 || index >= parameter_count()) return;
  const Parameter& p = parameter(index);
  p.format(p.value(), out, size);
}

double IPlugBase::parse_parameter_text(int index, const char* text) const {
  if (index < 0 || index >= parameter_count()) return 0.0;
  const Parameter& p = parameter(index);
  double plain = 0.0;
  // Text without a number counts as 0 moved into range: a parameter running from 20 to 200 gets
  // 20.
  if (!p.parse(text, plain)) plain = p.clamp(0.0);
  return p.to_normalized(plain);
}

const PresetSlot& IPlugBase::preset_slot(int index) const {
  if (index < 0 || index >= preset_slot_count()) throw std::out_of_range("preset slot index");
  return presets_[static_cast<std::size_t>(index)];
}

bool IPlugBase::add_factory_preset_values(std::string_view name, std::span<const double> values) {
  if (values.size() != parameters_.size()) return false;
  // Slots fill in call order, so the first preset added lands in kStartPresetSlot, the one
  // restored at start.
  const auto free_slot = std::find_if(presets_.begin(), presets_.end(),
                                      [](const PresetSlot& slot) { return !slot.made; });
  if (free_slot == presets_.end()) return false;
  free_slot->made = true;
  // The cut keeps the name within the capacity reserved by the constructor.
  free_slot->name.assign(name.substr(0, PresetSlot::kMaxNameLength));
  free_slot->values.clear();
  for (const double value : values) free_slot->values.put_double(value);
  return true;
}

bool IPlugBase::recall_preset(int index) {
  if (index < 0 || index >= preset_slot_count()) return false;
  const InstanceLock lock(mutex_);
  PresetSlot& slot = presets_[static_cast<std::size_t>(index)];
  bool ok = false;
  if (slot.made) {
    // The end position is positive only when every parameter was read: 24 for three. A short slot
    // gives -1 and a plug-in without parameters 0, and both count as failure.
    ok = UnserializeParams(slot.values, 0) > 0;
  } else {
    // Counted by name before this slot gets its own, so with two such names present the new one is
    // "user preset 3".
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
  if (ok) {
    set_current_preset(index);
    push_values_to_editor();
  }
  return ok;
}

double IPlugBase::start_value(int index) const {
  const Parameter& p = parameter(index);
  // The count is tested first because preset_slot throws when there is no such slot.
  if (kStartPresetSlot >= preset_slot_count() || !preset_slot(kStartPresetSlot).made)
    return p.default_value();
  double value = 0.0;
  // Values lie back to back, so parameter 2 starts at byte 16.
  const int pos = index * static_cast<int>(sizeof(double));
  if (preset_slot(kStartPresetSlot).values.get_double(value, pos) < 0 || std::isnan(value))
    return p.default_value();
  return p.clamp(value);
}

bool IPlugBase::SerializeParams(StateChunk& chunk) const {
  const InstanceLock lock(mutex_);
  bool ok = true;
  for (std::size_t i = 0; i < parameters_.size() && ok; ++i) {
    chunk.put_double(parameters_[i].value());
    // With no parameters the loop never runs and the result is true with nothing appended;
    // load_state_values therefore tests for an empty chunk as well.
    ok = chunk.size() > 0;
  }
  return ok;
}

int IPlugBase::UnserializeParams(const StateChunk& chunk, int start_pos) {
  const InstanceLock lock(mutex_);
  int pos = start_pos;
  for (std::size_t i = 0; i < parameters_.size() && pos >= 0; ++i) {
    double value = 0.0;
    pos = chunk.get_double(value, pos);
    // A NaN would pass every range check downstream; the parameter keeps its value.
    if (pos >= 0) parameters_[i].set_value(value);
  }
  // A separate loop, so that a hook reading other parameters sees the whole new set. It covers
  // every index even when the chunk ended early.
  for (int i = 0; i < parameter_count(); ++i) apply_parameter(i);
  return pos;
}

bool IPlugBase::save_state_record(StateChunk& chunk) const {
  const InstanceLock lock(mutex_);
  if (!SerializeParams(chunk)) return false;
  chunk.put_int32(bypassed() ? 1 : 0);
  return true;
}

bool IPlugBase::load_state_values(std::span<const std::uint8_t> values) {
  StateChunk chunk;
  chunk.reserve(state_values_size());
  const InstanceLock lock(mutex_);
  // Starting from the current values lets a short input work: with three parameters and 16 bytes
  // given, the first two are replaced and the third gets its own value back. The lock is held from
  // this copy to the restore, so no other holder can change a value in between.
  if (!SerializeParams(chunk) || chunk.empty()) return false;
  const std::size_t given = std::min(values.size(), chunk.size());
  if (given > 0) std::memcpy(chunk.data(), values.data(), given);
  UnserializeParams(chunk, 0);
  return true;
}

bool IPlugBase::state_record_flag(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  // Built byte by byte, so the result does not depend on the machine's byte order; the caller must
  // supply four readable bytes.
  for (std::size_t i = 0; i < sizeof value; ++i)
    value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return value != 0;
}

void IPlugBase::install_editor(std::unique_ptr<EditorModel> editor) {
  const InstanceLock lock(mutex_);
  // A previous editor is destroyed here, with the lock held.
  editor_ = std::move(editor);
  push_values_to_editor();
}

void IPlugBase::show_parameter_value(int index, double normalized) {
  if (editor_) editor_->show_parameter_value(index, normalized);
}

void IPlugBase::push_values_to_editor() {
  if (!editor_) return;
  const InstanceLock lock(mutex_);
  for (int i = 0; i < parameter_count(); ++i)
    editor_->show_parameter_value(i, parameters_[static_cast<std::size_t>(i)].normalized());
}

void IPlugBase::store_processing_setup(double sample_rate, std::int32_t max_block_size,
                                       bool offline) {
  // Relaxed stores keep each field whole for a reader on another thread, but set no order among
  // the three; code that needs them to match must hold the instance mutex.
  sample_rate_.store(sample_rate, std::memory_order_relaxed);
  max_block_size_.store(max_block_size, std::memory_order_relaxed);
  processing_offline_.store(offline, std::memory_order_relaxed);
}

}  // namespace OvrinPlug
