#include "framework/clap/IPlugCLAP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "framework/DenormalGuard.h"
#include "framework/InstanceLock.h"
#include "framework/clap/ClapEditor.h"
#include "framework/clap/ClapText.h"

namespace OvrinPlug {

namespace {

template <typename T>
const T* host_extension(const clap::Host* host, const char* id) {
  if (host == nullptr || host->get_extension == nullptr) return nullptr;
  return static_cast<const T*>(host->get_extension(host, id));
}

const char* bypass_text(double value) { return value >= 0.5 ? "on" : "off"; }

}  // namespace

IPlugCLAP::IPlugCLAP(const InstanceContext& context, const PluginConfig& config)
    : IPlugBase(config), context_(context) {
  clap_plugin_.plugin_data = this;
}

IPlugCLAP::~IPlugCLAP() = default;

IPlugCLAP* IPlugCLAP::from(const clap::Plugin* plugin) {
  return plugin != nullptr ? static_cast<IPlugCLAP*>(plugin->plugin_data) : nullptr;
}

void IPlugCLAP::bind_host(const clap::Host* host, const clap::PluginDescriptor* descriptor) {
  host_ = host;
  clap_plugin_.desc = descriptor;
}

// ---- clap::Plugin ----

bool IPlugCLAP::clap_init() {
  host_ext_.params = host_extension<clap::HostParams>(host_, clap::kExtParams);
  host_ext_.state = host_extension<clap::HostState>(host_, clap::kExtState);
  host_ext_.log = host_extension<clap::HostLog>(host_, clap::kExtLog);
  host_ext_.thread_check = host_extension<clap::HostThreadCheck>(host_, clap::kExtThreadCheck);
  host_ext_.latency = host_extension<clap::HostLatency>(host_, clap::kExtLatency);
  host_ext_.tail = host_extension<clap::HostTail>(host_, clap::kExtTail);
  host_ext_.gui = host_extension<clap::HostGui>(host_, clap::kExtGui);
  host_ext_.timers = host_extension<clap::HostTimerSupport>(host_, clap::kExtTimerSupport);
  host_ext_.fds = host_extension<clap::HostPosixFdSupport>(host_, clap::kExtPosixFdSupport);
  if (preset_slot_count() > 0) recall_preset(0);
  return true;
}

bool IPlugCLAP::clap_activate(double sample_rate, std::uint32_t min_frames,
                              std::uint32_t max_frames) {
  if (active_) return false;
  if (!std::isfinite(sample_rate) || sample_rate <= 0.0) return false;
  constexpr auto kMaxFrames = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (min_frames < 1 || max_frames < min_frames || max_frames > kMaxFrames) return false;
  const auto capacity = static_cast<std::int32_t>(std::min(max_frames, kMaxBlockCapacity));
  // Allocated outside the lock; the old buffers go away after it is released.
  ProcessBuffers fresh;
  fresh.prepare(input_channel_count(), output_channel_count(), capacity);
  const InstanceLock lock(mutex());
  std::swap(buffers_, fresh);
  store_processing_setup(sample_rate, capacity, offline_);
  handle_reset();
  active_ = true;
  return true;
}

void IPlugCLAP::clap_deactivate() {
  if (processing_) clap_stop_processing();
  active_ = false;
}

bool IPlugCLAP::clap_start_processing() {
  if (!active_ || processing_) return false;
  processing_ = true;
  return true;
}

void IPlugCLAP::clap_stop_processing() { processing_ = false; }

void IPlugCLAP::clap_reset() {
  if (!active_) return;
  const InstanceLock lock(mutex());
  handle_reset();
}

std::int32_t IPlugCLAP::clap_process(const clap::Process* process) noexcept OVRIN_NONBLOCKING {
  if (process == nullptr) return clap::kProcessError;
  try {
    if (!active_ || !processing_) {
      silence_outputs(*process);
      return clap::kProcessError;
    }
    const DenormalGuard denormals;
    const InstanceLock lock(mutex());
    apply_events(process->in_events);
    send_pending_events(process->out_events);
    process_audio_ports(*process);
    return clap::kProcessContinue;
  } catch (...) {
    // A hook that threw: the host discards the block, and hears silence if not.
    silence_outputs(*process);
    return clap::kProcessError;
  }
}

void IPlugCLAP::apply_events(const clap::InputEvents* in) {
  if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
  const std::uint32_t count = in->size(in);
  for (std::uint32_t i = 0; i < count; ++i) {
    const clap::EventHeader* header = in->get(in, i);
    if (header == nullptr || header->space_id != clap::kCoreEventSpaceId ||
        header->type != clap::kEventParamValue || header->size < sizeof(clap::EventParamValue))
      continue;
    const auto* event = reinterpret_cast<const clap::EventParamValue*>(header);
    apply_param_value(event->param_id, event->value);
  }
}

void IPlugCLAP::apply_param_value(clap::Id id, double plain) {
  if (std::isnan(plain)) return;
  if (id == kClapBypassParamId) {
    set_bypassed(plain >= 0.5);
  } else if (id < static_cast<clap::Id>(parameter_count())) {
    const int index = static_cast<int>(id);
    Parameter& p = parameter(index);
    p.set_value(plain);
    show_parameter_value(index, p.normalized());
    apply_parameter(index);
  }
}

void IPlugCLAP::send_pending_events(const clap::OutputEvents* out) {
  const std::size_t count = pending_count_;
  pending_count_ = 0;
  if (out == nullptr || out->try_push == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) {
    const PendingEvent& e = pending_[i];
    if (e.type == clap::kEventParamValue) {
      clap::EventParamValue event{};
      event.header = {sizeof event, 0, clap::kCoreEventSpaceId, e.type, clap::kEventIsLive};
      event.param_id = e.id;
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

template <typename Sample>
void IPlugCLAP::process_channels(Sample* const* in, int in_channels, Sample* const* out,
                                 int out_channels, std::int32_t frames) {
  const int need_in = buffers_.input_channels();
  const int need_out = buffers_.output_channels();
  if (out_channels < need_out || !channels_present(out, need_out)) return;
  const auto bytes = static_cast<std::size_t>(frames) * sizeof(Sample);
  if (in_channels < need_in || !channels_present(in, need_in)) {
    // Frames to make and nothing to make them from.
    for (int c = 0; c < out_channels; ++c)
      if (out[c] != nullptr) std::memset(out[c], 0, bytes);
    return;
  }
  if (bypassed()) {
    copy_through(in, in_channels, out, out_channels, frames);
    return;
  }
  buffers_.process_in_slices(in, need_in, out, need_out, frames,
                             [this](double** wide_in, double** wide_out, std::int32_t n) {
                               process_audio(wide_in, wide_out, n);
                             });
  for (int c = need_out; c < out_channels; ++c)
    if (out[c] != nullptr) std::memset(out[c], 0, bytes);
}

void IPlugCLAP::process_audio_ports(const clap::Process& process) {
  const auto frames =
      static_cast<std::int32_t>(std::min<std::uint32_t>(process.frames_count, INT32_MAX));
  if (frames == 0 || process.audio_outputs == nullptr || process.audio_outputs_count < 1) return;
  clap::AudioBuffer& out = process.audio_outputs[0];
  // We claim no constant channel: a wrong claim would be worse than none.
  out.constant_mask = 0;
  const clap::AudioBuffer* in = process.audio_inputs != nullptr && process.audio_inputs_count >= 1
                                    ? process.audio_inputs
                                    : nullptr;
  const int out_channels = static_cast<int>(std::min<std::uint32_t>(out.channel_count, 64));
  const int in_channels =
      in != nullptr ? static_cast<int>(std::min<std::uint32_t>(in->channel_count, 64)) : 0;
  if (out.data64 != nullptr && (in == nullptr || in->data64 != nullptr || in->data32 == nullptr))
    process_channels<double>(in != nullptr ? in->data64 : nullptr, in_channels, out.data64,
                             out_channels, frames);
  else if (out.data32 != nullptr)
    process_channels<float>(in != nullptr ? in->data32 : nullptr, in_channels, out.data32,
                            out_channels, frames);
}

void IPlugCLAP::silence_outputs(const clap::Process& process) {
  if (process.audio_outputs == nullptr) return;
  for (std::uint32_t p = 0; p < process.audio_outputs_count; ++p) {
    clap::AudioBuffer& out = process.audio_outputs[p];
    for (std::uint32_t c = 0; c < out.channel_count; ++c) {
      if (out.data32 != nullptr && out.data32[c] != nullptr)
        std::memset(out.data32[c], 0, process.frames_count * sizeof(float));
      else if (out.data64 != nullptr && out.data64[c] != nullptr)
        std::memset(out.data64[c], 0, process.frames_count * sizeof(double));
    }
  }
}

void IPlugCLAP::clap_on_main_thread() {
  if (editor_window_) editor_window_->on_main_thread();
}

// ---- audio-ports ----

std::uint32_t IPlugCLAP::audio_port_count(bool is_input) const {
  return (is_input ? input_channel_count() : output_channel_count()) > 0 ? 1 : 0;
}

bool IPlugCLAP::audio_port_info(std::uint32_t index, bool is_input,
                                clap::AudioPortInfo* info) const {
  if (info == nullptr || index >= audio_port_count(is_input)) return false;
  *info = clap::AudioPortInfo{};
  info->id = 0;
  copy_text(is_input ? "Input" : "Output", info->name, sizeof info->name);
  info->flags = clap::kAudioPortIsMain | clap::kAudioPortSupports64Bits;
  const int channels = is_input ? input_channel_count() : output_channel_count();
  info->channel_count = static_cast<std::uint32_t>(channels);
  info->port_type = channels == 1 ? clap::kPortMono : channels == 2 ? clap::kPortStereo : nullptr;
  // The input and output of index 0 may share memory: the plug-in reads
  // each input sample before it writes the output sample.
  info->in_place_pair = audio_port_count(!is_input) > 0 ? 0 : clap::kInvalidId;
  return true;
}

// ---- params ----

std::uint32_t IPlugCLAP::param_count() const {
  return static_cast<std::uint32_t>(parameter_count()) + (config().instrument ? 0 : 1);
}

bool IPlugCLAP::param_info(std::uint32_t index, clap::ParamInfo* info) const {
  if (info == nullptr || index >= param_count()) return false;
  *info = clap::ParamInfo{};
  if (index == static_cast<std::uint32_t>(parameter_count())) {
    info->id = kClapBypassParamId;
    info->flags = clap::kParamIsStepped | clap::kParamIsBypass | clap::kParamIsAutomatable;
    copy_text("Bypass", info->name, sizeof info->name);
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = 0.0;
    return true;
  }
  const Parameter& p = parameter(static_cast<int>(index));
  info->id = index;
  info->flags = clap::kParamIsAutomatable;
  copy_text(p.name(), info->name, sizeof info->name);
  info->min_value = p.min();
  info->max_value = p.max();
  info->default_value = p.default_value();
  return true;
}

bool IPlugCLAP::param_value(clap::Id id, double* value) const {
  if (value == nullptr) return false;
  if (id == kClapBypassParamId && !config().instrument) {
    *value = bypassed() ? 1.0 : 0.0;
    return true;
  }
  if (id >= static_cast<clap::Id>(parameter_count())) return false;
  *value = parameter(static_cast<int>(id)).value();
  return true;
}

bool IPlugCLAP::param_value_to_text(clap::Id id, double value, char* text,
                                    std::uint32_t capacity) const {
  if (text == nullptr || capacity == 0) return false;
  text[0] = '\0';
  if (std::isnan(value)) return false;
  if (id == kClapBypassParamId && !config().instrument) {
    copy_text(bypass_text(value), text, capacity);
    return true;
  }
  if (id >= static_cast<clap::Id>(parameter_count())) return false;
  const Parameter& p = parameter(static_cast<int>(id));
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
  if (id == kClapBypassParamId && !config().instrument) {
    if (std::strcmp(text, "on") == 0 || std::strcmp(text, "1") == 0)
      *value = 1.0;
    else if (std::strcmp(text, "off") == 0 || std::strcmp(text, "0") == 0)
      *value = 0.0;
    else
      return false;
    return true;
  }
  if (id >= static_cast<clap::Id>(parameter_count())) return false;
  double plain = 0.0;
  if (!parameter(static_cast<int>(id)).parse(text, plain)) return false;
  *value = plain;
  return true;
}

void IPlugCLAP::param_flush(const clap::InputEvents* in,
                            const clap::OutputEvents* out) noexcept OVRIN_NONBLOCKING {
  try {
    const InstanceLock lock(mutex());
    apply_events(in);
    send_pending_events(out);
  } catch (...) {
    // A hook that threw; the values stay stored.
  }
}

// ---- state ----

bool IPlugCLAP::state_save(const clap::OStream* stream) {
  if (stream == nullptr || stream->write == nullptr) return false;
  StateChunk record;
  record.reserve(state_record_size());
  if (!save_state_record(record)) return false;
  std::size_t written = 0;
  while (written < record.size()) {
    const std::int64_t n = stream->write(stream, record.data() + written, record.size() - written);
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool IPlugCLAP::state_load(const clap::IStream* stream) {
  if (stream == nullptr || stream->read == nullptr || parameter_count() == 0) return false;
  std::vector<std::uint8_t> bytes(state_record_size());
  std::size_t received = 0;
  while (received < bytes.size()) {
    const std::int64_t n = stream->read(stream, bytes.data() + received, bytes.size() - received);
    if (n < 0) return false;
    if (n == 0) break;
    received += std::min(static_cast<std::size_t>(n), bytes.size() - received);
  }
  // Shorter than the parameter values is not a record of ours.
  const std::size_t values = state_values_size();
  if (received < values) return false;
  {
    const InstanceLock lock(mutex());
    load_state_values({bytes.data(), values});
    // The flag's bytes that did not come read as 0: bypass off.
    set_bypassed(state_record_flag(bytes.data() + values));
    push_values_to_editor();
  }
  if (host_ext_.params != nullptr && host_ext_.params->rescan != nullptr)
    host_ext_.params->rescan(host_, clap::kParamRescanValues);
  return true;
}

// ---- latency, tail, render ----

std::uint32_t IPlugCLAP::latency() const {
  return static_cast<std::uint32_t>(std::max(config().latency, 0));
}

std::uint32_t IPlugCLAP::tail() const {
  return static_cast<std::uint32_t>(std::max(config().tail, 0));
}

bool IPlugCLAP::render_set(std::int32_t mode) {
  if (mode != clap::kRenderRealtime && mode != clap::kRenderOffline) return false;
  offline_ = mode == clap::kRenderOffline;
  set_processing_offline(offline_);
  return true;
}

// ---- Editor ----

bool IPlugCLAP::create_editor_window(const char* api, bool floating) {
  if (editor_window_ || floating || !ClapEditor::supports(api)) return false;
  auto* graphics = dynamic_cast<IGraphics*>(editor());
  if (graphics == nullptr) return false;
  editor_window_ = std::make_unique<ClapEditor>(*this, *graphics);
  return true;
}

void IPlugCLAP::destroy_editor_window() { editor_window_.reset(); }

void IPlugCLAP::queue_event(std::uint16_t type, clap::Id id, double value) {
  if (pending_count_ < pending_.size()) pending_[pending_count_++] = {type, id, value};
}

void IPlugCLAP::begin_edit(int index) {
  if (index < 0 || index >= parameter_count()) return;
  {
    const InstanceLock lock(mutex());
    queue_event(clap::kEventParamGestureBegin, static_cast<clap::Id>(index), 0.0);
  }
  request_flush();
}

void IPlugCLAP::end_edit(int index) {
  if (index < 0 || index >= parameter_count()) return;
  {
    const InstanceLock lock(mutex());
    queue_event(clap::kEventParamGestureEnd, static_cast<clap::Id>(index), 0.0);
  }
  request_flush();
}

void IPlugCLAP::edit_parameter(int index, double normalized) {
  if (index < 0 || index >= parameter_count() || std::isnan(normalized)) return;
  std::exception_ptr refused;
  {
    const InstanceLock lock(mutex());
    Parameter& p = parameter(index);
    p.set_normalized(std::clamp(normalized, 0.0, 1.0));
    queue_event(clap::kEventParamValue, static_cast<clap::Id>(index), p.value());
    try {
      apply_parameter(index);
    } catch (...) {
      refused = std::current_exception();
    }
  }
  request_flush();
  if (refused) std::rethrow_exception(refused);
}

void IPlugCLAP::popup_parameter_menu(int, int, int, void*) {}

void IPlugCLAP::request_flush() {
  // While processing, the next block takes the events anyway; and the host
  // must never be asked from its audio thread.
  if (processing_) return;
  if (host_ext_.thread_check != nullptr && host_ext_.thread_check->is_audio_thread != nullptr &&
      host_ext_.thread_check->is_audio_thread(host_))
    return;
  if (host_ext_.params != nullptr && host_ext_.params->request_flush != nullptr)
    host_ext_.params->request_flush(host_);
  else if (host_ != nullptr && host_->request_process != nullptr)
    host_->request_process(host_);
}

}  // namespace OvrinPlug
