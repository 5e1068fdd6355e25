/*
 * Carries the host's calls to the plug-in held in plugin_, and the editor's edits back to the
 * host. In a block, process applies the host's parameter events, sends out what the editor queued,
 * then runs the audio and reports the listed outputs. Edits go the other way: begin_edit,
 * perform_edit and end_edit put entries in pending_, which process or param_flush later empties
 * under the same instance mutex that guards the queueing. The order of calls is init, activate,
 * start_processing, process; active_ and processing_ record how far the host has come, and process
 * answers with silence and an error unless both are set.
 */
#include "framework/clap/IPlugCLAP.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/clap/ClapEditor.h"
#include "framework/clap/ClapText.h"
#include "framework/core/Guarded.h"
#include "framework/core/InstanceLock.h"

namespace OvrinPlug {

namespace {

// The host hands back an untyped pointer and the cast checks nothing, so T and id must name the
// same extension. Null is an ordinary answer, which the users of host_ext_ test for.
template <typename T>
const T* host_extension(const clap::Host* host, const char* id) {
  if (host == nullptr || host->get_extension == nullptr) return nullptr;
  return static_cast<const T*>(host->get_extension(host, id));
}

}  // namespace

// The plug-in must not be null, since it is used at once. The edit link and plugin_data both keep
// this object's address, which holds because the class cannot be copied or moved.
IPlugCLAP::IPlugCLAP(std::unique_ptr<IPlug> plugin, const clap::Host* host,
                     const clap::PluginDescriptor* descriptor)
    : plugin_(std::move(plugin)), host_(host) {
  table_.desc = descriptor;
  table_.plugin_data = this;
  plugin_->set_host_edit_link(this);
  // Room for the main and side-chain channels together, so gather_inputs can store by index on the
  // audio thread without growing anything.
  gathered_.make_room(plugin_->input_channel_count());
  // The position in listed_outputs_ becomes the parameter's number: with outputs 0 and 2 listed
  // the vector is {0, 2}, and output 2 gets the id kClapFirstOutputParamId + 1.
  for (int i = 0; i < plugin_->output_value_count(); ++i)
    if (plugin_->config().outputs[static_cast<std::size_t>(i)].listed_as_parameter)
      listed_outputs_.push_back(i);
}

// The window goes first, as it was built on references to this adapter and to the plug-in's
// graphics. The link is cleared while plugin_ still exists, so the plug-in is not left pointing at
// an adapter that is being destroyed.
IPlugCLAP::~IPlugCLAP() {
  editor_window_.reset();
  plugin_->set_host_edit_link(nullptr);
}

// The cast holds only for a table whose plugin_data the constructor set; a null table gives null.
IPlugCLAP* IPlugCLAP::from(const clap::Plugin* plugin) {
  return plugin != nullptr ? static_cast<IPlugCLAP*>(plugin->plugin_data) : nullptr;
}

// ---- clap::Plugin ----

bool IPlugCLAP::init() {
  // CLAP forbids asking for host extensions before init, so this cannot move to the constructor. A
  // missing one is no reason to fail: the pointer stays null and its users check it.
  host_ext_.params = host_extension<clap::HostParams>(host_, clap::kExtParams);
  host_ext_.thread_check = host_extension<clap::HostThreadCheck>(host_, clap::kExtThreadCheck);
  host_ext_.timers = host_extension<clap::HostTimerSupport>(host_, clap::kExtTimerSupport);
  host_ext_.fds = host_extension<clap::HostPosixFdSupport>(host_, clap::kExtPosixFdSupport);
  // As every format starts an instance; the values it holds then are the
  // defaults hosts are told of (start_value), where a reset goes back to.
  if (plugin_->preset_slot_count() > IPlug::kStartPresetSlot)
    plugin_->recall_preset(IPlug::kStartPresetSlot);
  return true;
}

bool IPlugCLAP::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  // A second activate without a deactivate between them is refused, because it would set up the
  // buffers again under a plug-in that may be processing.
  if (active_) return false;
  if (!std::isfinite(sample_rate) || sample_rate <= 0.0) return false;
  // Frame counts are signed 32-bit further in, so a larger maximum could not be passed on.
  constexpr auto kMaxFrames = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (min_frames < 1 || max_frames < min_frames || max_frames > kMaxFrames) return false;
  // A host maximum of 512 gives a capacity of 512, one of 100000 gives 65536; process still hands
  // over the longer block whole.
  const auto capacity = static_cast<std::int32_t>(std::min(max_frames, kMaxBlockCapacity));
  plugin_->set_up_processing(sample_rate, capacity, offline_);
  plugin_->activate();
  // Set last, so process keeps refusing until the plug-in is ready, and the instance stays
  // inactive if a step above throws.
  active_ = true;
  return true;
}

// Both flags fall before the plug-in is told, so a later process call is refused. Clearing
// processing_ here also lets start_processing succeed after the next activate, even if the host
// left out stop_processing.
void IPlugCLAP::deactivate() {
  if (!active_) return;
  processing_ = false;
  active_ = false;
  plugin_->deactivate();
}

bool IPlugCLAP::start_processing() {
  if (!active_ || processing_) return false;
  processing_ = true;
  return true;
}

void IPlugCLAP::stop_processing() { processing_ = false; }

void IPlugCLAP::reset() noexcept OVRIN_NONBLOCKING {
  // Before activation there is no running state to clear. The guarded result is dropped, as the
  // host's reset call has no status to return.
  if (active_)
    guarded(false, [&] {
      plugin_->clear_running_state();
      return true;
    });
}

std::int32_t IPlugCLAP::process(const clap::Process* process) noexcept OVRIN_NONBLOCKING {
  if (process == nullptr) return clap::kProcessError;
  // The error status alone would leave old data in the host's buffers, so they are silenced too.
  if (!active_ || !processing_) {
    silence_outputs(*process);
    return clap::kProcessError;
  }
  return guarded_process(
      *plugin_, clap::kProcessError,
      [&] {
        // Events come before the audio so this block already sounds with the new values. A block
        // of zero frames still moves events both ways but reports no outputs.
        apply_events(process->in_events);
        send_pending_events(process->out_events);
        process_audio_ports(*process);
        if (process->frames_count > 0) report_outputs(process->out_events);
        return clap::kProcessContinue;
      },
      [&] { silence_outputs(*process); });
}

// The events' times are not used: CLAP lists are sorted by time, so going through in order is
// enough. With 0.2 at frame 10 and 0.7 at frame 300, the whole block runs with 0.7.
void IPlugCLAP::apply_events(const clap::InputEvents* in) {
  if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
  const std::uint32_t count = in->size(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap::EventHeader* header = in->get(in, i);
    // The size test must come before the cast below, since an event shorter than EventParamValue
    // would be read past its end.
    if (header == nullptr || header->space_id != clap::kCoreEventSpaceId ||
        header->type != clap::kEventParamValue || header->size < sizeof(clap::EventParamValue))
      continue;
    const auto* event = reinterpret_cast<const clap::EventParamValue*>(header);
    // NaN is dropped here because it compares false with everything and so has no place in a
    // range. Infinities go on to the plug-in.
    if (std::isnan(event->value)) continue;
    // 0.5 and above switches bypass on, 0.49 off. The ids of listed outputs lie beyond the
    // parameters and match neither branch, which keeps those values read-only.
    if (event->param_id == kClapBypassParamId && has_bypass())
      plugin_->set_bypassed(event->value >= 0.5);
    else if (event->param_id < static_cast<clap::Id>(plugin_->parameter_count()))
      plugin_->set_plain_parameter_from_host(static_cast<int>(event->param_id), event->value);
  }
}

void IPlugCLAP::send_pending_events(const clap::OutputEvents* out) {
  // The count is taken and the queue emptied before the list is checked, so the queue starts
  // afresh even when the host gives nowhere to push. An event the host does not take is not tried
  // again.
  const std::size_t count = pending_count_;
  pending_count_ = 0;
  if (out == nullptr || out->try_push == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) {
    const PendingEvent& e = pending_[i];
    if (e.type == clap::kEventParamValue) {
      clap::EventParamValue event{};
      event.header = {sizeof event, 0, clap::kCoreEventSpaceId, e.type, clap::kEventIsLive};
      event.param_id = e.id;
      // In CLAP, -1 in these fields matches every note, port, channel and key, so the value is for
      // the parameter as a whole.
      event.note_id = -1;
      event.port_index = event.channel = event.key = -1;
      event.value = e.value;
      out->try_push(out, &event.header);
    } else {
      clap::EventParamGesture event{};
      event.header = {sizeof event, 0, clap::kCoreEventSpaceId, e.type, clap::kEventIsLive};
      event.param_id = e.id;
      out->try_push(out, &event.header);
    }
  }
}

void IPlugCLAP::report_outputs(const clap::OutputEvents* out) {
  if (out == nullptr || out->try_push == nullptr) return;
  for (std::size_t i = 0; i < listed_outputs_.size(); ++i) {
    clap::EventParamValue event{};
    // A reading, not an edit: nothing for the host to record as automation.
    event.header = {sizeof event, 0, clap::kCoreEventSpaceId, clap::kEventParamValue,
                    clap::kEventIsLive | clap::kEventDontRecord};
    // The same sum as in param_info; listed_output_of undoes it. The id follows the position in
    // listed_outputs_, not the index in the configuration.
    event.param_id = kClapFirstOutputParamId + static_cast<clap::Id>(i);
    event.note_id = -1;
    event.port_index = event.channel = event.key = -1;
    event.value = plugin_->output_value(listed_outputs_[i]);
    out->try_push(out, &event.header);
  }
}

// With a stereo main input and a stereo side-chain the result is main 0, main 1, side 0, side 1
// and a count of 4; a mono side-chain gives 3, an absent one 2. The caller must have checked the
// main channels already, as they are copied without a test.
template <typename Sample>
int IPlugCLAP::gather_inputs(const clap::Process& process, Sample* const* main,
                             std::vector<Sample*>& gathered) const {
  const int main_channels = plugin_->main_input_channel_count();
  int count = 0;
  for (; count < main_channels; ++count) gathered[static_cast<std::size_t>(count)] = main[count];
  if (process.audio_inputs_count < 2) return count;
  const clap::AudioBuffer& side = process.audio_inputs[1];
  Sample* const* channels = nullptr;
  if constexpr (std::is_same_v<Sample, double>)
    channels = side.data64;
  else
    channels = side.data32;
  // Channels beyond what the plug-in takes are ignored; fewer are accepted, and the returned count
  // tells the plug-in so.
  const int given = static_cast<int>(std::min<std::uint32_t>(
      side.channel_count, static_cast<std::uint32_t>(plugin_->side_chain_channel_count())));
  if (given < 1 || !channels_present(channels, given)) return count;
  for (int c = 0; c < given; ++c) gathered[static_cast<std::size_t>(count++)] = channels[c];
  return count;
}

template <typename Sample>
void IPlugCLAP::process_channels(const clap::Process& process, Sample* const* in, int in_channels,
                                 Sample* const* out, int out_channels, std::int32_t frames) {
  const int need_in = plugin_->main_input_channel_count();
  const int need_out = plugin_->output_channel_count();
  if (out_channels < need_out || !channels_present(out, need_out)) return;
  if (in_channels < need_in || !channels_present(in, need_in)) {
    // Frames to make and nothing to make them from.
    write_silence(out, out_channels, frames);
    return;
  }
  int used_inputs = need_in;
  // Without a side-chain the host's own channel array goes straight to the plug-in.
  if (plugin_->side_chain_channel_count() > 0) {
    // The plug-in takes the side-chain's channels after the main input's.
    auto& gathered = gathered_.of<Sample>();
    used_inputs = gather_inputs(process, in, gathered);
    in = gathered.data();
    // Entries past this count may still hold pointers from an earlier block, so the count must go
    // along with the array.
    in_channels = used_inputs;
  }
  plugin_->process_block(in, in_channels, out, out_channels, used_inputs, need_out, frames);
}

void IPlugCLAP::process_audio_ports(const clap::Process& process) {
  // The cap comes before the cast: a count of 4294967295 would otherwise turn into -1 frames.
  const auto frames =
      static_cast<std::int32_t>(std::min<std::uint32_t>(process.frames_count, INT32_MAX));
  if (frames == 0 || process.audio_outputs == nullptr || process.audio_outputs_count < 1) return;
  clap::AudioBuffer& out = process.audio_outputs[0];
  // No channel is claimed constant: a wrong claim would be worse than none.
  out.constant_mask = 0;
  const clap::AudioBuffer* in = process.audio_inputs != nullptr && process.audio_inputs_count >= 1
                                    ? process.audio_inputs
                                    : nullptr;
  const int out_channels = static_cast<int>(std::min<std::uint32_t>(out.channel_count, 64));
  const int in_channels =
      in != nullptr ? static_cast<int>(std::min<std::uint32_t>(in->channel_count, 64)) : 0;
  // Doubles are chosen when the output offers them and the input does not stand in the way. If the
  // input has just 32-bit data, the float branch is taken instead. An input with no data at all
  // still passes here, and process_channels then writes silence if the plug-in needs input.
  if (out.data64 != nullptr && (in == nullptr || in->data64 != nullptr || in->data32 == nullptr))
    process_channels<double>(process, in != nullptr ? in->data64 : nullptr, in_channels, out.data64,
                             out_channels, frames);
  else if (out.data32 != nullptr)
    process_channels<float>(process, in != nullptr ? in->data32 : nullptr, in_channels, out.data32,
                            out_channels, frames);
}

// Uses nothing but the host's own structure, so it works in whatever state the instance is. It
// covers every output port the host passes, not just the first.
void IPlugCLAP::silence_outputs(const clap::Process& process) {
  if (process.audio_outputs == nullptr) return;
  const auto frames =
      static_cast<std::int32_t>(std::min<std::uint32_t>(process.frames_count, INT32_MAX));
  for (std::uint32_t p = 0; p < process.audio_outputs_count; ++p) {
    const clap::AudioBuffer& out = process.audio_outputs[p];
    const int channels = static_cast<int>(std::min<std::uint32_t>(out.channel_count, 64));
    if (out.data32 != nullptr)
      write_silence(out.data32, channels, frames);
    else if (out.data64 != nullptr)
      write_silence(out.data64, channels, frames);
  }
}

// ---- audio-ports ----

namespace {

// CLAP lets the type be null for a layout it has no name for, so 6 channels are described by their
// count alone.
const char* port_type_of(int channels) {
  return channels == 1 ? clap::kPortMono : channels == 2 ? clap::kPortStereo : nullptr;
}

}  // namespace

// The main ports first (index and id 0), then the side-chain (index and id 1).
std::uint32_t IPlugCLAP::audio_port_count(bool is_input) const {
  if (!is_input) return plugin_->output_channel_count() > 0 ? 1 : 0;
  return (plugin_->main_input_channel_count() > 0 ? 1u : 0u) +
         (plugin_->side_chain_channel_count() > 0 ? 1u : 0u);
}

bool IPlugCLAP::audio_port_info(std::uint32_t index, bool is_input,
                                clap::AudioPortInfo* info) const {
  // This bound also gives index 1 its meaning below: there is at most one output port, and two
  // input ports exist only when the plug-in has both a main input and a side-chain.
  if (info == nullptr || index >= audio_port_count(is_input)) return false;
  *info = clap::AudioPortInfo{};
  if (is_input && index == 1) {
    // Not main, and never shared with the output: the host may hand it any
    // memory, silence included, which the Sidechain switch lets the user ignore.
    const int channels = plugin_->side_chain_channel_count();
    info->id = 1;
    copy_text(kSideChainBusName, info->name, sizeof info->name);
    info->flags = clap::kAudioPortSupports64Bits;
    info->channel_count = static_cast<std::uint32_t>(channels);
    info->port_type = port_type_of(channels);
    info->in_place_pair = clap::kInvalidId;
    return true;
  }
  info->id = 0;
  copy_text(is_input ? "Input" : "Output", info->name, sizeof info->name);
  info->flags = clap::kAudioPortIsMain | clap::kAudioPortSupports64Bits;
  const int channels =
      is_input ? plugin_->main_input_channel_count() : plugin_->output_channel_count();
  info->channel_count = static_cast<std::uint32_t>(channels);
  info->port_type = port_type_of(channels);
  // Input and output 0 may share memory: each input sample is read before
  // the output sample of the same frame is written.
  const bool other_main =
      is_input ? plugin_->output_channel_count() > 0 : plugin_->main_input_channel_count() > 0;
  // The pair is named by the other direction's port id. Both main ports have id 0, so each points
  // at the other; a plug-in without a main input gets no pair.
  info->in_place_pair = other_main ? 0 : clap::kInvalidId;
  return true;
}

// ---- params ----

std::uint32_t IPlugCLAP::param_count() const {
  return static_cast<std::uint32_t>(plugin_->parameter_count()) + (has_bypass() ? 1 : 0) +
         static_cast<std::uint32_t>(listed_outputs_.size());
}

// The first test must stay first: the subtraction is unsigned, and a smaller id would wrap to a
// huge number.
int IPlugCLAP::listed_output_of(clap::Id id) const {
  if (id < kClapFirstOutputParamId || id - kClapFirstOutputParamId >= listed_outputs_.size())
    return -1;
  return listed_outputs_[id - kClapFirstOutputParamId];
}

bool IPlugCLAP::param_info(std::uint32_t index, clap::ParamInfo* info) const {
  if (info == nullptr || index >= param_count()) return false;
  *info = clap::ParamInfo{};
  // Indices run without gaps while ids do not. With 10 parameters, a bypass and 2 listed outputs,
  // indices 0 to 9 are the parameters, 10 is the bypass, and 11 and 12 are the outputs.
  const auto first_output =
      static_cast<std::uint32_t>(plugin_->parameter_count()) + (has_bypass() ? 1 : 0);
  if (index >= first_output) {
    const std::uint32_t n = index - first_output;
    const OutputValue& o = plugin_->config().outputs[static_cast<std::size_t>(listed_outputs_[n])];
    // The host shows it and hears of it after every block; nobody sets it.
    info->id = kClapFirstOutputParamId + n;
    info->flags = clap::kParamIsReadonly;
    copy_text(o.name, info->name, sizeof info->name);
    info->min_value = o.min;
    info->max_value = o.max;
    info->default_value = o.min;
    return true;
  }
  // Must come after the outputs: an instrument has no bypass, so there first_output equals
  // parameter_count and this index has already been answered above or refused by the range check.
  if (index == static_cast<std::uint32_t>(plugin_->parameter_count())) {
    info->id = kClapBypassParamId;
    info->flags = clap::kParamIsStepped | clap::kParamIsBypass | clap::kParamIsAutomatable;
    copy_text("Bypass", info->name, sizeof info->name);
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
    return true;
  }
  const Parameter& p = plugin_->parameter(static_cast<int>(index));
  info->id = index;
  info->flags = clap::kParamIsAutomatable;
  // A list's values are whole numbers, each with its name (a host's menu).
  if (p.is_list()) info->flags |= clap::kParamIsStepped | clap::kParamIsEnum;
  copy_text(p.name(), info->name, sizeof info->name);
  info->min_value = p.min();
  info->max_value = p.max();
  info->default_value = plugin_->start_value(static_cast<int>(index));
  return true;
}

// The value is written only when the answer is true. For an instrument the bypass id falls through
// to the last range check and is refused there.
bool IPlugCLAP::param_value(clap::Id id, double* value) const {
  if (value == nullptr) return false;
  if (id == kClapBypassParamId && has_bypass()) {
    *value = plugin_->bypassed() ? 1.0 : 0.0;
    return true;
  }
  if (const int output = listed_output_of(id); output >= 0) {
    *value = plugin_->output_value(output);
    return true;
  }
  if (id >= static_cast<clap::Id>(plugin_->parameter_count())) return false;
  *value = plugin_->parameter(static_cast<int>(id)).value();
  return true;
}

// Formats the value passed in, not the current one, so a host can ask for the text of a value that
// is not set.
bool IPlugCLAP::param_value_to_text(clap::Id id, double value, char* text,
                                    std::uint32_t capacity) const {
  if (text == nullptr || capacity == 0 || std::isnan(value)) return false;
  if (id == kClapBypassParamId && has_bypass()) {
    copy_text(value >= 0.5 ? "on" : "off", text, capacity);
    return true;
  }
  if (const int output = listed_output_of(id); output >= 0) {
    const OutputValue& o = plugin_->config().outputs[static_cast<std::size_t>(output)];
    char number[64];
    // Clamping first keeps the text inside the declared range, infinities included: with a range
    // of -60 to 0, a value of 3 reads "0.0".
    std::snprintf(number, sizeof number, "%.1f", std::clamp(value, o.min, o.max));
    copy_text(o.label.empty() ? std::string(number) : std::string(number) + " " + o.label, text,
              capacity);
    return true;
  }
  if (id >= static_cast<clap::Id>(plugin_->parameter_count())) return false;
  const Parameter& p = plugin_->parameter(static_cast<int>(id));
  char number[64];
  p.format(p.clamp(value), number, sizeof number);
  // Hosts show this text alone: the unit goes with it ("-" means none).
  std::string shown = number;
  if (!p.label().empty() && p.label() != "-") shown += " " + p.label();
  copy_text(shown, text, capacity);
  return true;
}

bool IPlugCLAP::param_text_to_value(clap::Id id, const char* text, double* value) const {
  if (text == nullptr || value == nullptr) return false;
  if (id == kClapBypassParamId && has_bypass()) {
    // Exact matches only: the two words param_value_to_text writes, and the digits 1 and 0. "On"
    // is refused.
    if (std::strcmp(text, "on") == 0 || std::strcmp(text, "1") == 0)
      *value = 1.0;
    else if (std::strcmp(text, "off") == 0 || std::strcmp(text, "0") == 0)
      *value = 0.0;
    else
      return false;
    return true;
  }
  if (const int output = listed_output_of(id); output >= 0) {
    // The number the text starts with, as value_to_text writes it.
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // strtod stops at the unit, so "-12.5 dB" gives -12.5. Text without a leading number leaves
    // end at text, and "inf" or "nan" parse but are not finite; all of these are refused.
    if (end == text || !std::isfinite(number)) return false;
    const OutputValue& o = plugin_->config().outputs[static_cast<std::size_t>(output)];
    *value = std::clamp(number, o.min, o.max);
    return true;
  }
  if (id >= static_cast<clap::Id>(plugin_->parameter_count())) return false;
  // Parsed into a local first, so the host's value stays untouched when the text is refused.
  double plain = 0.0;
  if (!plugin_->parameter(static_cast<int>(id)).parse(text, plain)) return false;
  *value = plain;
  return true;
}

void IPlugCLAP::param_flush(const clap::InputEvents* in,
                            const clap::OutputEvents* out) noexcept OVRIN_NONBLOCKING {
  guarded(false, [&] {
    // apply_events and send_pending_events both need the mutex held. It is taken inside the
    // guarded call, so it is released again if one of them throws.
    const InstanceLock lock(plugin_->mutex());
    apply_events(in);
    send_pending_events(out);
    return true;
  });
}

// ---- state ----

bool IPlugCLAP::state_save(const clap::OStream* stream) {
  if (stream == nullptr || stream->write == nullptr) return false;
  StateChunk record;
  record.reserve(plugin_->state_record_size());
  if (!plugin_->save_state_record(record)) return false;
  std::size_t written = 0;
  while (written < record.size()) {
    // A stream may take less than it is offered: if 600 of 1000 bytes go through, the next call
    // starts at byte 600 and offers 400. An answer of 0 counts as failure, since the loop would
    // otherwise not end.
    const std::int64_t n = stream->write(stream, record.data() + written, record.size() - written);
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool IPlugCLAP::state_load(const clap::IStream* stream) {
  if (stream == nullptr || stream->read == nullptr) return false;
  // Bytes past the record are not read: the record has no use for them.
  std::vector<std::uint8_t> bytes(plugin_->state_record_size());
  std::size_t received = 0;
  while (received < bytes.size()) {
    const std::int64_t n = stream->read(stream, bytes.data() + received, bytes.size() - received);
    if (n < 0) return false;  // a failing stream: nothing is restored
    // The end of the stream is no error here; restore_state_record gets just the bytes received
    // and decides whether they suffice.
    if (n == 0) break;
    // Should the host claim more than was asked for, the sum still stops at the buffer's size, so
    // the subtraction cannot wrap and the next read cannot land outside.
    received += std::min(static_cast<std::size_t>(n), bytes.size() - received);
  }
  if (!plugin_->restore_state_record({bytes.data(), received})) return false;
  // The rescan is asked for only after a successful restore, and for values alone: names, ranges
  // and ids have not changed.
  if (host_ext_.params != nullptr && host_ext_.params->rescan != nullptr)
    host_ext_.params->rescan(host_, clap::kParamRescanValues);
  return true;
}

// ---- latency, tail, render ----

std::uint32_t IPlugCLAP::latency() const {
  // A negative latency counts as none; cast directly, -1 would be reported as 4294967295 samples.
  // The tail is treated the same way.
  return static_cast<std::uint32_t>(std::max(plugin_->config().latency, 0));
}

std::uint32_t IPlugCLAP::tail() const {
  return static_cast<std::uint32_t>(std::max(plugin_->config().tail, 0));
}

bool IPlugCLAP::render_set(std::int32_t mode) {
  if (mode != clap::kRenderRealtime && mode != clap::kRenderOffline) return false;
  // Kept for the next activate, which passes it to set_up_processing, and also given to the
  // plug-in at once. An unknown mode has changed neither.
  offline_ = mode == clap::kRenderOffline;
  plugin_->set_processing_offline(offline_);
  return true;
}

// ---- The editor ----

bool IPlugCLAP::create_editor_window(const char* api, bool floating) {
  // One window at a time, and only an embedded one on a windowing system ClapEditor supports.
  if (editor_window_ || floating || !ClapEditor::supports(api)) return false;
  // The cast also gives null when the plug-in has no editor, so both cases end in the same
  // refusal.
  auto* graphics = dynamic_cast<IGraphics*>(plugin_->editor());
  if (graphics == nullptr) return false;
  editor_window_ = std::make_unique<ClapEditor>(*this, *graphics);
  return true;
}

void IPlugCLAP::destroy_editor_window() { editor_window_.reset(); }

void IPlugCLAP::queue_event(std::uint16_t type, clap::Id id, double value) {
  {
    // The inner block releases the mutex before request_flush runs: the host may answer that
    // request with param_flush, which takes the same mutex.
    const InstanceLock lock(plugin_->mutex());
    // A full queue drops the event; the value itself is already applied.
    if (pending_count_ < pending_.size()) pending_[pending_count_++] = {type, id, value};
  }
  request_flush();
}

void IPlugCLAP::begin_edit(int index) {
  // The 0.0 is a filler: send_pending_events does not read the value of a gesture.
  queue_event(clap::kEventParamGestureBegin, static_cast<clap::Id>(index), 0.0);
}

void IPlugCLAP::end_edit(int index) {
  queue_event(clap::kEventParamGestureEnd, static_cast<clap::Id>(index), 0.0);
}

// CLAP events carry plain values, so the normalized argument is ignored and the parameter is read
// back. The new value must therefore be set before this is called.
void IPlugCLAP::perform_edit(int index, double) {
  queue_event(clap::kEventParamValue, static_cast<clap::Id>(index),
              plugin_->parameter(index).value());
}

void IPlugCLAP::request_flush() {
  // While processing, the next block takes the events anyway; and the host
  // must never be asked from its audio thread.
  if (processing_) return;
  // A host without the thread-check extension cannot be asked, and the request then goes ahead.
  if (host_ext_.thread_check != nullptr && host_ext_.thread_check->is_audio_thread != nullptr &&
      host_ext_.thread_check->is_audio_thread(host_))
    return;
  // Where the host has no request_flush, asking for processing does as well, since process sends
  // the queue too. With neither, the events wait for the next process or param_flush.
  if (host_ext_.params != nullptr && host_ext_.params->request_flush != nullptr)
    host_ext_.params->request_flush(host_);
  else if (host_ != nullptr && host_->request_process != nullptr)
    host_->request_process(host_);
}

}  // namespace OvrinPlug
