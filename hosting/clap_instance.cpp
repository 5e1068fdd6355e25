/*
 * Runs one CLAP plug-in behind an instance interface expressed in VST 3 types. The constructor
 * creates the plug-in and caches its ports and parameters; start activates it, process_block runs
 * blocks, and stop undoes start. Parameter changes wait in input_changes_ as normalised values,
 * become plain-valued CLAP events in events_in_ just before a process or flush call, and the
 * plug-in's answers stay in events_out_ for reported_output. Calls from the plug-in arrive through
 * static tables that find the instance by host_data and note what happened in record_.
 */
#include "hosting/clap_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#ifndef _WIN32
#include <poll.h>
#endif

#include "hosting/com.h"

namespace Ovrin::hosting {

using namespace vst3;

namespace {

// Relies on host_data, which the constructor sets before create_plugin, so callbacks made during
// creation or init already find their instance.
ClapInstance& instance_of(const clap::Host* host) {
  return *static_cast<ClapInstance*>(host->host_data);
}

ClapHostRecord& record_of(const clap::Host* host) { return instance_of(host).record(); }

// ---- The host's extension tables; every function may be called from any
// thread the extension allows, so they only record or answer ----

const clap::HostParams kHostParams{
    [](const clap::Host* host, std::uint32_t flags) {
      ClapHostRecord& r = record_of(host);
      // The lists in the record are guarded by this mutex, since callbacks may come from several
      // threads.
      const std::lock_guard lock(r.mutex);
      r.params_rescans.push_back(flags);
    },
    [](const clap::Host*, clap::Id, std::uint32_t) {},
    [](const clap::Host* host) {
      ++record_of(host).flush;
      // CLAP does not allow a flush request from the audio thread, so such calls are counted
      // separately as well as in the total.
      if (instance_of(host).on_audio_thread()) ++record_of(host).flush_from_audio;
    },
};

const clap::HostThreadCheck kHostThreads{
    [](const clap::Host* host) { return instance_of(host).on_main_thread(); },
    [](const clap::Host* host) { return instance_of(host).on_audio_thread(); },
};

const clap::HostState kHostState{[](const clap::Host* host) { ++record_of(host).mark_dirty; }};

const clap::HostLatency kHostLatency{
    [](const clap::Host* host) { ++record_of(host).latency_changed; }};

const clap::HostTail kHostTail{[](const clap::Host*) {}};

const clap::HostAudioPorts kHostAudioPorts{[](const clap::Host*, std::uint32_t) { return true; },
                                           [](const clap::Host*, std::uint32_t) {}};

// Every request is refused, so the plug-in sees a host that grants no resize, show or hide.
const clap::HostGui kHostGui{
    [](const clap::Host*) {},
    [](const clap::Host*, std::uint32_t, std::uint32_t) { return false; },
    [](const clap::Host*) { return false; },
    [](const clap::Host*) { return false; },
    [](const clap::Host*, bool) {},
};

const clap::HostLog kHostLog{[](const clap::Host* host, std::int32_t severity, const char* text) {
  ClapHostRecord& r = record_of(host);
  const std::lock_guard lock(r.mutex);
  r.log.push_back(std::to_string(severity) + ": " + (text != nullptr ? text : "(null)"));
}};

const clap::HostTimerSupport kHostTimers{
    [](const clap::Host* host, std::uint32_t period_ms, clap::Id* id) {
      if (id == nullptr) return false;
      ClapHostRecord& r = record_of(host);
      const std::lock_guard lock(r.mutex);
      // One above the highest id in use, starting at 1: with timers 1 and 3 registered the next is
      // 4. Ids in use therefore never collide, though the highest can be given out again after it
      // is removed.
      clap::Id next = 1;
      for (const auto& t : r.timers) next = std::max(next, t.first + 1);
      r.timers.emplace_back(next, period_ms);
      *id = next;
      return true;
    },
    [](const clap::Host* host, clap::Id id) {
      ClapHostRecord& r = record_of(host);
      const std::lock_guard lock(r.mutex);
      const auto found = std::find_if(r.timers.begin(), r.timers.end(),
                                      [id](const auto& t) { return t.first == id; });
      if (found == r.timers.end()) return false;
      r.timers.erase(found);
      return true;
    },
};

// Registering a descriptor twice, or changing one never registered, is the
// plug-in's fault: refused, as strict hosts do.
const clap::HostPosixFdSupport kHostFds{
    [](const clap::Host* host, int fd, std::uint32_t flags) {
      ClapHostRecord& r = record_of(host);
      const std::lock_guard lock(r.mutex);
      for (const auto& f : r.fds)
        if (f.first == fd) return false;
      r.fds.emplace_back(fd, flags);
      return true;
    },
    [](const clap::Host* host, int fd, std::uint32_t flags) {
      ClapHostRecord& r = record_of(host);
      const std::lock_guard lock(r.mutex);
      for (auto& f : r.fds)
        if (f.first == fd) {
          f.second = flags;
          return true;
        }
      return false;
    },
    [](const clap::Host* host, int fd) {
      ClapHostRecord& r = record_of(host);
      const std::lock_guard lock(r.mutex);
      const auto found =
          std::find_if(r.fds.begin(), r.fds.end(), [fd](const auto& f) { return f.first == fd; });
      if (found == r.fds.end()) return false;
      r.fds.erase(found);
      return true;
    },
};

// Maps a plain value onto 0 to 1 across the parameter's range: -24 in a range of -60 to 12 gives
// 36 / 72 = 0.5. An empty range gives 0 instead of dividing by zero. Values outside the range are
// not clamped.
double linear(double value, const clap::ParamInfo& info) {
  const double span = info.max_value - info.min_value;
  return span > 0 ? (value - info.min_value) / span : 0.0;
}

}  // namespace

const void* ClapInstance::host_extension(const clap::Host* host, const char* id) {
  if (host == nullptr || id == nullptr) return nullptr;
  // With extensions switched off the plug-in gets null for every id and has to work with the bare
  // host.
  if (!instance_of(host).options_.offer_extensions) return nullptr;
  // Makes the comparisons below go by characters, because the plug-in passes its own copy of the
  // id string.
  const std::string_view name(id);
  if (name == clap::kExtParams) return &kHostParams;
  if (name == clap::kExtState) return &kHostState;
  if (name == clap::kExtLatency) return &kHostLatency;
  if (name == clap::kExtTail) return &kHostTail;
  if (name == clap::kExtAudioPorts) return &kHostAudioPorts;
  if (name == clap::kExtGui) return &kHostGui;
  if (name == clap::kExtLog) return &kHostLog;
  if (name == clap::kExtThreadCheck) return &kHostThreads;
  if (name == clap::kExtTimerSupport) return &kHostTimers;
  if (name == clap::kExtPosixFdSupport) return &kHostFds;
  return nullptr;
}

// The constructing thread is recorded as the main thread. Once this returns, the plug-in is
// initialised and its init, destroy, process, activate and get_extension are known to be present;
// deactivate, start_processing, stop_processing and on_main_thread are tested for null where they
// are called.
ClapInstance::ClapInstance(ClapModule& module, const std::string& plugin_id,
                           ClapHostOptions options)
    : options_(options),
      main_thread_(std::this_thread::get_id()),
      input_changes_(
          make_host_object<ParameterChanges>(config_.max_changed_parameters, config_.max_points)) {
  host_.clap_version = clap::kVersion;
  host_.host_data = this;
  host_.name = "ovrin-host";
  host_.vendor = "Velmor";
  host_.url = "";
  host_.version = "1.0";
  host_.get_extension = host_extension;
  host_.request_restart = [](const clap::Host* h) { ++record_of(h).restart; };
  host_.request_process = [](const clap::Host* h) { ++record_of(h).process; };
  host_.request_callback = [](const clap::Host* h) { ++record_of(h).callback; };

  const clap::PluginFactory& factory = module.factory();
  plugin_ = factory.create_plugin(&factory, &host_, plugin_id.c_str());
  if (plugin_ == nullptr) throw std::runtime_error("create_plugin(" + plugin_id + ") failed");
  if (plugin_->init == nullptr || plugin_->destroy == nullptr || plugin_->process == nullptr ||
      plugin_->activate == nullptr || plugin_->get_extension == nullptr)
    throw std::runtime_error(plugin_id + ": the plug-in object lacks a function");
  if (!plugin_->init(plugin_)) {
    // A constructor that throws never reaches the destructor, so the plug-in is destroyed here.
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    throw std::runtime_error(plugin_id + ": init failed");
  }
  // Asked for only after init, as CLAP requires. Each pointer is null when the plug-in lacks the
  // extension.
  params_ = extension<clap::PluginParams>(clap::kExtParams);
  ports_ = extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
  state_ = extension<clap::PluginState>(clap::kExtState);
  if (ports_ != nullptr) {
    for (bool input : {true, false}) {
      auto& list = input ? input_ports_ : output_ports_;
      const std::uint32_t count = ports_->count(plugin_, input);
      for (std::uint32_t i = 0; i < count; ++i) {
        clap::AudioPortInfo info{};
        if (ports_->get(plugin_, i, input, &info)) list.push_back(info);
      }
    }
  }
  if (params_ != nullptr) {
    const std::uint32_t count = params_->count(plugin_);
    for (std::uint32_t i = 0; i < count; ++i) {
      clap::ParamInfo info{};
      // A parameter whose get_info fails is left out, so info_of treats its id as unknown.
      if (params_->get_info(plugin_, i, &info)) param_infos_.push_back(info);
    }
  }
}

ClapInstance::~ClapInstance() { teardown(); }

// CLAP requires processing to stop before deactivation and deactivation before destroy. Clearing
// plugin_ makes a second call do nothing.
void ClapInstance::teardown() noexcept {
  if (plugin_ == nullptr) return;
  if (processing_) stop_processing();
  if (active_) deactivate();
  plugin_->destroy(plugin_);
  plugin_ = nullptr;
}

// ---- Lifecycle ----

bool ClapInstance::activate(double sample_rate, std::uint32_t min_frames,
                            std::uint32_t max_frames) {
  active_ = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
  // Keeps the stored block size true for callers that activate directly, without start.
  if (active_) config_.max_block = static_cast<int32>(max_frames);
  return active_;
}

void ClapInstance::deactivate() {
  if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
  active_ = false;
}

bool ClapInstance::start_processing() {
  // Set before the plug-in is called, so the thread is already on record if start_processing calls
  // back into the host. The calling thread becomes the audio thread until stop_processing.
  audio_thread_ = std::this_thread::get_id();
  processing_ = plugin_->start_processing != nullptr && plugin_->start_processing(plugin_);
  return processing_;
}

void ClapInstance::stop_processing() {
  if (plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
  processing_ = false;
  // Cleared only after the plug-in's own function has returned, as that still runs on the audio
  // thread. The default id matches no running thread.
  audio_thread_ = std::thread::id{};
}

// Output events are cleared before the call and input events after it. The answers can thus be
// read until the next process or flush, while events queued between calls are delivered once.
std::int32_t ClapInstance::process_raw(clap::Process& process) {
  events_out_.clear();
  const std::int32_t status = plugin_->process(plugin_, &process);
  events_in_.clear();
  return status;
}

bool ClapInstance::flush_raw() {
  if (params_ == nullptr || params_->flush == nullptr) return false;
  events_out_.clear();
  params_->flush(plugin_, events_in_.input(), events_out_.output());
  events_in_.clear();
  return true;
}

void ClapInstance::run_main_loop_once() {
  std::vector<std::pair<clap::Id, std::uint32_t>> timers;
  std::vector<std::pair<int, std::uint32_t>> fds;
  {
    // The lists are copied so that the lock is not held during the callbacks, which may register
    // or remove timers and descriptors and would then need the same mutex.
    const std::lock_guard lock(record_.mutex);
    timers = record_.timers;
    fds = record_.fds;
  }
  if (const auto* t = extension<clap::PluginTimerSupport>(clap::kExtTimerSupport))
    for (const auto& timer : timers) t->on_timer(plugin_, timer.first);
#ifndef _WIN32
  if (const auto* f = extension<clap::PluginPosixFdSupport>(clap::kExtPosixFdSupport)) {
    for (const auto& fd : fds) {
      pollfd p{fd.first, 0, 0};
      if (fd.second & clap::kPosixFdRead) p.events |= POLLIN;
      if (fd.second & clap::kPosixFdWrite) p.events |= POLLOUT;
      // A timeout of 0 only looks and never waits. Zero means nothing is ready and a negative
      // result is an error; both skip the descriptor.
      if (::poll(&p, 1, 0) <= 0) continue;
      std::uint32_t ready = 0;
      if (p.revents & POLLIN) ready |= clap::kPosixFdRead;
      if (p.revents & POLLOUT) ready |= clap::kPosixFdWrite;
      if (p.revents & (POLLERR | POLLHUP)) ready |= clap::kPosixFdError;
      if (ready != 0) f->on_fd(plugin_, fd.first, ready);
    }
  }
#endif
  // Taking the count and zeroing it in one step merges several requests into one call. A request
  // made during on_main_thread is counted afresh and served by the next pass.
  if (record_.callback.exchange(0) > 0 && plugin_->on_main_thread != nullptr)
    plugin_->on_main_thread(plugin_);
}

// ---- Ports ----

std::vector<BusInfo> ClapInstance::buses(MediaType type, BusDirection dir) const {
  std::vector<BusInfo> result;
  // Only audio ports are reported; any other media type gets an empty list.
  if (type != kAudio) return result;
  for (const clap::AudioPortInfo& port : dir == kInput ? input_ports_ : output_ports_) {
    BusInfo info{};
    info.mediaType = kAudio;
    info.direction = dir;
    info.channelCount = static_cast<int32>(port.channel_count);
    copy_utf16(to_utf16(from_field(port.name, sizeof port.name)), info.name, 128);
    info.busType = (port.flags & clap::kAudioPortIsMain) != 0 ? kMain : kAux;
    info.flags = BusInfo::kDefaultActive;
    result.push_back(info);
  }
  return result;
}

// A port that does not exist has 0 channels, which lets process_block demand an empty span for a
// missing side.
int32 ClapInstance::channels(BusDirection dir, int32 port) const {
  const auto& list = dir == kInput ? input_ports_ : output_ports_;
  if (port < 0 || static_cast<std::size_t>(port) >= list.size()) return 0;
  return static_cast<int32>(list[static_cast<std::size_t>(port)].channel_count);
}

// 32-bit samples are mandatory in CLAP. 64-bit ones need the flag on every input and output port,
// so a single port without it rules them out.
bool ClapInstance::can_process(int32 sample_size) const {
  if (sample_size == kSample32) return true;
  if (sample_size != kSample64) return false;
  for (const auto* list : {&input_ports_, &output_ports_})
    for (const clap::AudioPortInfo& port : *list)
      if ((port.flags & clap::kAudioPortSupports64Bits) == 0) return false;
  return true;
}

// ---- Processing ----

void ClapInstance::start(const ProcessConfig& config) {
  // A second start while active keeps the running configuration and ignores the new one.
  if (active_) return;
  config_ = config;
  input_changes_ =
      make_host_object<ParameterChanges>(config_.max_changed_parameters, config_.max_points);
  // Only offline mode is announced. A plug-in without the render extension is run as usual, but
  // one that refuses the mode fails the start before activation.
  if (config.process_mode == kOffline)
    if (const auto* render = extension<clap::PluginRender>(clap::kExtRender))
      if (!render->set(plugin_, clap::kRenderOffline))
        throw std::runtime_error("render set(offline) refused");
  if (!activate(config.sample_rate, 1, static_cast<std::uint32_t>(config.max_block)))
    throw std::runtime_error("activate refused");
  if (!start_processing()) {
    // Undoes the activation, so a failed start leaves the instance inactive and it can be started
    // again.
    deactivate();
    throw std::runtime_error("start_processing refused");
  }
  steady_time_ = 0;
  // Reserved here so that filling the pointer lists in process_block does not allocate: the checks
  // there keep each list within these channel counts.
  input_pointers_.reserve(input_ports_.empty() ? 0 : input_ports_[0].channel_count);
  output_pointers_.reserve(output_ports_.empty() ? 0 : output_ports_[0].channel_count);
  aux_pointers_.reserve(input_ports_.size() > 1 ? input_ports_[1].channel_count : 0);
  input_buffers_.assign(input_ports_.size(), clap::AudioBuffer{});
}

void ClapInstance::stop() {
  if (processing_) stop_processing();
  if (active_) deactivate();
}

// Returns null for an unknown id. param_infos_ is filled only when the parameter extension exists,
// so a non-null result also means that params_ is not null.
const clap::ParamInfo* ClapInstance::info_of(clap::Id id) const {
  for (const clap::ParamInfo& info : param_infos_)
    if (info.id == id) return &info;
  return nullptr;
}

// Turns each recorded point into one CLAP event. VST 3 points are normalised while CLAP wants
// plain values, so 0.5 in a range of -60 to 12 is sent as -24. Events may be pushed parameter by
// parameter, because the queue sorts them by time.
void ClapInstance::queue_input_changes() {
  ParameterChanges& changes = *input_changes_;
  for (int32 i = 0; i < changes.getParameterCount(); ++i) {
    IParamValueQueue* queue = changes.getParameterData(i);
    if (queue == nullptr) continue;
    const clap::ParamInfo* info = info_of(queue->getParameterId());
    for (int32 k = 0; k < queue->getPointCount(); ++k) {
      int32 offset = 0;
      ParamValue value = 0;
      if (queue->getPoint(k, offset, value) != kResultOk) continue;
      clap::EventParamValue event{};
      // Event times are unsigned, so a negative offset is moved to the start of the block instead
      // of wrapping to a huge time.
      event.header = {sizeof event, static_cast<std::uint32_t>(std::max(offset, 0)),
                      clap::kCoreEventSpaceId, clap::kEventParamValue, 0};
      event.param_id = queue->getParameterId();
      // The cookie lets the plug-in find its parameter without a lookup; null is allowed and makes
      // it go by the id.
      event.cookie = info != nullptr ? info->cookie : nullptr;
      event.note_id = -1;
      // In CLAP -1 matches any note, port, channel or key, so the change applies to the parameter
      // as a whole.
      event.port_index = event.channel = event.key = -1;
      event.value = info != nullptr ? to_plain(event.param_id, value) : value;
      events_in_.push(event.header);
    }
  }
  // Emptied so that the next block does not send the same changes again.
  changes.clear();
}

template <typename Sample>
tresult ClapInstance::process_block(std::span<const Sample* const> inputs,
                                    std::span<Sample* const> outputs, int32 frames,
                                    std::span<const Sample* const> aux) {
  constexpr bool wide = std::is_same_v<Sample, double>;
  // The spans must match the main ports' channel counts exactly, because the plug-in will use
  // every channel it declared.
  if (inputs.size() != static_cast<std::size_t>(channels(kInput, 0)) ||
      outputs.size() != static_cast<std::size_t>(channels(kOutput, 0)))
    return kInvalidArgument;
  // Auxiliary samples need a second input port and may cover fewer channels than it declares, but
  // never more.
  if (!aux.empty() && (input_ports_.size() < 2 || aux.size() > input_ports_[1].channel_count))
    return kInvalidArgument;
  // The interface has no const; the plug-in must not write an input.
  input_pointers_.clear();
  output_pointers_.clear();
  for (const Sample* channel : inputs) input_pointers_.push_back(const_cast<Sample*>(channel));
  for (Sample* channel : outputs) output_pointers_.push_back(channel);
  aux_pointers_.clear();
  for (const Sample* channel : aux) aux_pointers_.push_back(const_cast<Sample*>(channel));
  // Every input port gets its buffer; an auxiliary one without samples for
  // this block has no channels, as when nothing is connected to it.
  for (clap::AudioBuffer& buffer : input_buffers_) buffer = clap::AudioBuffer{};
  clap::AudioBuffer out{};
  // The same pointer lists serve both sample types. Only the field matching Sample is set and the
  // other stays null, which tells the plug-in the format.
  const auto set_data = [](clap::AudioBuffer& buffer, std::vector<void*>& pointers,
                           std::size_t count) {
    if constexpr (wide)
      buffer.data64 = reinterpret_cast<double**>(pointers.data());
    else
      buffer.data32 = reinterpret_cast<float**>(pointers.data());
    buffer.channel_count = static_cast<std::uint32_t>(count);
  };
  if (!input_buffers_.empty()) set_data(input_buffers_[0], input_pointers_, inputs.size());
  if (input_buffers_.size() > 1 && !aux.empty())
    set_data(input_buffers_[1], aux_pointers_, aux.size());
  set_data(out, output_pointers_, outputs.size());
  // Done after the argument checks, so a refused call leaves the changes in place for the next
  // block.
  queue_input_changes();
  clap::Process process{};
  process.steady_time = steady_time_;
  process.frames_count = static_cast<std::uint32_t>(frames);
  process.audio_inputs = input_buffers_.empty() ? nullptr : input_buffers_.data();
  process.audio_outputs = output_ports_.empty() ? nullptr : &out;
  process.audio_inputs_count = static_cast<std::uint32_t>(input_buffers_.size());
  process.audio_outputs_count = output_ports_.empty() ? 0 : 1;
  process.in_events = events_in_.input();
  process.out_events = events_out_.output();
  const std::int32_t status = process_raw(process);
  // Advances by the block length, so blocks of 64 frames start at 0, 64 and 128; start sets it
  // back to 0.
  steady_time_ += frames;
  // Just the error status counts as failure; the others, such as those asking to continue or
  // sleep, are successes.
  return status == clap::kProcessError ? kResultFalse : kResultOk;
}

// Placed after process_block, whose template body is defined here, so that any use of it by the
// base is compiled with the body in view.
template class PluginInstanceOf<ClapInstance>;

tresult ClapInstance::flush_parameters() {
  queue_input_changes();
  return flush_raw() ? kResultOk : kNotImplemented;
}

// Looks through the events of the latest process or flush call. They are in time order, so the
// last match is the value at the end of the block. Empty when the id is unknown or the plug-in
// reported nothing for it.
std::optional<double> ClapInstance::reported_output(ParamID id) const {
  const clap::ParamInfo* info = info_of(id);
  if (info == nullptr) return std::nullopt;
  std::optional<double> last;
  for (std::uint32_t i = 0; i < events_out_.size(); ++i) {
    const clap::EventHeader* header = events_out_.get(i);
    // The type and size are checked before the cast below, since a shorter event would be read
    // past its end.
    if (header == nullptr || header->space_id != clap::kCoreEventSpaceId ||
        header->type != clap::kEventParamValue || header->size < sizeof(clap::EventParamValue))
      continue;
    const auto* event = reinterpret_cast<const clap::EventParamValue*>(header);
    if (event->param_id == id) last = linear(event->value, *info);
  }
  return last;
}

// ---- State ----

PluginState ClapInstance::save_state() const {
  if (state_ == nullptr) throw std::runtime_error("the plug-in has no state extension");
  ClapMemoryStream stream;
  if (!state_->save(plugin_, stream.output())) throw std::runtime_error("state save failed");
  // CLAP has a single state record, so it fills the first part and the second stays empty;
  // load_state reads back the first part alone.
  return {stream.data(), {}};
}

void ClapInstance::load_state(const PluginState& state) {
  if (state_ == nullptr) throw std::runtime_error("the plug-in has no state extension");
  ClapMemoryStream stream(state.component);
  if (!state_->load(plugin_, stream.input())) throw std::runtime_error("state load failed");
}

// ---- Parameters ----

std::vector<Parameter> ClapInstance::parameters() const {
  std::vector<Parameter> list;
  for (const clap::ParamInfo& info : param_infos_) {
    Parameter p;
    p.id = info.id;
    p.title = from_field(info.name, sizeof info.name);
    p.short_title = p.title;
    // The step count is one less than the number of values: a stepped range of 0 to 3 has four
    // values and gives 3. A parameter that is not stepped keeps the default.
    if ((info.flags & clap::kParamIsStepped) != 0)
      p.step_count = static_cast<int32>(std::lround(info.max_value - info.min_value));
    p.default_normalized = linear(info.default_value, info);
    if ((info.flags & clap::kParamIsAutomatable) != 0) p.flags |= ParameterInfo::kCanAutomate;
    if ((info.flags & clap::kParamIsReadonly) != 0) p.flags |= ParameterInfo::kIsReadOnly;
    if ((info.flags & clap::kParamIsHidden) != 0) p.flags |= ParameterInfo::kIsHidden;
    if ((info.flags & clap::kParamIsBypass) != 0) p.flags |= ParameterInfo::kIsBypass;
    list.push_back(std::move(p));
  }
  return list;
}

double ClapInstance::normalized(ParamID id) const {
  const clap::ParamInfo* info = info_of(id);
  double value = 0;
  // Unknown ids and values the plug-in cannot give both read as 0.
  if (info == nullptr || !params_->get_value(plugin_, id, &value)) return 0.0;
  return linear(value, *info);
}

tresult ClapInstance::set_normalized(ParamID id, double) {
  // CLAP has no call that sets a value directly; changes travel as events. This just tells whether
  // the id is known, and the value is not used.
  return info_of(id) != nullptr ? kResultOk : kInvalidArgument;
}

// The inverse of linear: 0.5 in a range of -60 to 12 gives -60 + 0.5 * 72 = -24. With an unknown
// id the value comes back unchanged, as it does in to_normalized.
double ClapInstance::to_plain(ParamID id, double normalized) const {
  const clap::ParamInfo* info = info_of(id);
  if (info == nullptr) return normalized;
  return info->min_value + normalized * (info->max_value - info->min_value);
}

double ClapInstance::to_normalized(ParamID id, double plain) const {
  const clap::ParamInfo* info = info_of(id);
  return info != nullptr ? linear(plain, *info) : plain;
}

std::optional<std::string> ClapInstance::value_text(ParamID id, double normalized) const {
  if (info_of(id) == nullptr || params_->value_to_text == nullptr) return std::nullopt;
  char text[clap::kNameSize] = {};
  // The plug-in formats plain values, so the normalised one is converted first.
  if (!params_->value_to_text(plugin_, id, to_plain(id, normalized), text, sizeof text))
    return std::nullopt;
  return from_field(text, sizeof text);
}

std::optional<double> ClapInstance::value_from_text(ParamID id, std::string_view text) const {
  if (info_of(id) == nullptr || params_->text_to_value == nullptr) return std::nullopt;
  // A string_view need not end in a zero, but the plug-in expects a terminated string.
  const std::string copy(text);
  double plain = 0;
  if (!params_->text_to_value(plugin_, id, copy.c_str(), &plain)) return std::nullopt;
  return to_normalized(id, plain);
}

}  // namespace Ovrin::hosting
