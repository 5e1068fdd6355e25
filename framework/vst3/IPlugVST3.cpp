/*
 * Adapts one IPlug instance to a VST3 host, acting as component, audio processor and edit
 * controller in a single object. The constructor and initialize build the parameter and bus lists
 * from the plug-in's declarations; setupProcessing must succeed before process can render. Each
 * block first applies the host's parameter changes, then hands channel pointers to the plug-in,
 * then reports its output values. Bypass and preset have two sources, the plug-in itself and a
 * value set through the controller, and getParamNormalized prefers the latter until a real switch
 * clears it. Relaxed atomics carry channel counts and side-chain state from host calls to the
 * audio path.
 */
#include "framework/vst3/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "framework/core/Guarded.h"
#include "framework/core/InstanceLock.h"
#include "framework/core/ProcessBuffers.h"
#include "framework/editor/IGraphics.h"
#include "framework/vst3/IPlugVST3View.h"
#include "framework/vst3/Utf16.h"

namespace OvrinPlug {

using namespace vst3;

namespace {

// Whatever a host-callable body throws becomes kInternalError.
template <typename Body>
tresult guarded(Body&& body) noexcept {
  // The qualified name selects the two-argument function in the enclosing namespace; the
  // unqualified name would find this file-local template first.
  return OvrinPlug::guarded(tresult{kInternalError}, std::forward<Body>(body));
}

// Builds a speaker mask whose number of set bits is the channel count, which is what channel_count
// reads back. Beyond stereo the lowest bits are simply filled: 6 channels give (1 << 6) - 1 = 63.
// From 64 channels on every bit is set, because shifting a 64-bit value by 64 is undefined; a
// larger count therefore reads back as 64.
SpeakerArrangement arrangement_for(int channels) {
  if (channels <= 0) return arrangement::kEmpty;
  if (channels == 1) return arrangement::kMono;
  if (channels == 2) return arrangement::kStereo;
  if (channels >= 64) return ~SpeakerArrangement{0};
  return (SpeakerArrangement{1} << channels) - 1;
}

// Limits a value to 0..1. NaN passes through unchanged, since both comparisons are false for it,
// so a caller that goes on to convert the result to an integer has to deal with NaN first.
double clamp_unit(double value) { return std::min(std::max(value, 0.0), 1.0); }

// Picks the bus's pointer list for the sample type. Only meaningful when Sample matches the
// block's symbolicSampleSize, which process_host_block ensures by dispatching on it.
template <typename Sample>
Sample** channel_buffers(const AudioBusBuffers& bus) {
  // The two branches return different pointer types, so the choice must be made at compile time;
  // an ordinary if would not compile for either type.
  if constexpr (std::is_same_v<Sample, Sample64>)
    return bus.channelBuffers64;
  else
    return bus.channelBuffers32;
}

// One bit per channel (the first 64) whose every sample is +0 or -0. The flag
// is a hint hosts act on, so a channel is reported silent only when it is; the
// scan of a channel ends at its first sound, which for music is at once.
template <typename Sample>
uint64 silence_flags(Sample* const* channels, int count, std::int32_t frames) {
  // With channels 0 and 1 silent and channel 2 sounding the result is binary 011, or 3. A null
  // channel keeps its bit clear, as does any channel from the 65th on, which also keeps the shift
  // below 64.
  uint64 flags = 0;
  for (int c = 0; c < std::min(count, 64); ++c) {
    const Sample* samples = channels[c];
    if (samples != nullptr &&
        std::all_of(samples, samples + frames, [](Sample s) { return s == Sample(0); }))
      flags |= uint64{1} << c;
  }
  return flags;
}

// Every output bus's channels get silence: what the host plays when the
// plug-in failed in the middle of a block.
void silence_outputs(ProcessData& data) {
  // Runs after a failure, when nothing about the block has necessarily been checked yet, so the
  // host's counts and pointers are tested here again.
  if (data.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr) return;
  for (int32 b = 0; b < data.numOutputs; ++b) {
    AudioBusBuffers& bus = data.outputs[b];
    const int channels = std::max(bus.numChannels, 0);
    // The buffer list is chosen by the block's sample size. A bus without a list for that size is
    // passed over with its flags untouched.
    if (data.symbolicSampleSize == kSample64 && bus.channelBuffers64 != nullptr) {
      write_silence(bus.channelBuffers64, channels, data.numSamples);
      // The flags are recomputed after the write, so they describe the silence and not whatever
      // the failed block left behind.
      bus.silenceFlags = silence_flags(bus.channelBuffers64, channels, data.numSamples);
    } else if (data.symbolicSampleSize == kSample32 && bus.channelBuffers32 != nullptr) {
      write_silence(bus.channelBuffers32, channels, data.numSamples);
      bus.silenceFlags = silence_flags(bus.channelBuffers32, channels, data.numSamples);
    }
  }
}

}  // namespace

// Takes ownership of the plug-in. plugin_ refers to the object held by owned_plugin_, so
// owned_plugin_ has to be initialized first, which depends on the order of the members in the
// class and not on the order written here.
IPlugVST3::IPlugVST3(std::unique_ptr<IPlug> plugin)
    : owned_plugin_(std::move(plugin)),
      plugin_(*owned_plugin_),
      current_inputs_(plugin_.input_channel_count()),
      current_outputs_(plugin_.output_channel_count()) {
  prepare_lists();
}

// Wraps a plug-in owned by the caller. It must outlive this object, because the destructor still
// calls it to detach the edit link.
IPlugVST3::IPlugVST3(IPlug& plugin)
    : plugin_(plugin),
      current_inputs_(plugin_.input_channel_count()),
      current_outputs_(plugin_.output_channel_count()) {
  prepare_lists();
}

// Shared by both constructors: connects the editor's edits to the host, sizes the pointer lists
// that gather_inputs fills, and collects the outputs to be shown as parameters. If outputs 0 and 2
// are listed, listed_outputs_ becomes {0, 2}, and their parameter ids are kFirstOutputParamId and
// the one after it.
void IPlugVST3::prepare_lists() {
  plugin_.set_host_edit_link(&edit_link_);
  // Sized for the main input and side-chain together and done here, so that gather_inputs only has
  // to overwrite entries while audio runs.
  gathered_.make_room(plugin_.input_channel_count());
  for (int i = 0; i < plugin_.output_value_count(); ++i)
    if (plugin_.config().outputs[static_cast<std::size_t>(i)].listed_as_parameter)
      listed_outputs_.push_back(i);
}

IPlugVST3::~IPlugVST3() {
  // The link is a member of this object, while a plug-in passed by reference lives on, so it must
  // be detached before the link goes away.
  plugin_.set_host_edit_link(nullptr);
  // Covers a host that never called terminate. That method sets both pointers to null after
  // releasing them, so neither reference is given back twice.
  if (component_handler_ != nullptr) component_handler_->release();
  if (host_context_ != nullptr) host_context_->release();
}

// Each build accepts exactly one kind of parent window, compared by the text of the type and not
// by its pointer. A null type is refused.
bool IPlugVST3::is_editor_platform_type(FIDString type) {
#if defined(_WIN32)
  constexpr const char* kEditorPlatformType = kPlatformTypeHWND;
#else
  constexpr const char* kEditorPlatformType = kPlatformTypeX11EmbedWindowID;
#endif
  return type != nullptr && std::strcmp(type, kEditorPlatformType) == 0;
}

// An editor that is not an IGraphics, or no editor at all, yields no view: dynamic_cast turns both
// into null. The view is given references to this object and to the graphics.
IPlugView* IPlugVST3::create_editor_view() {
  auto* graphics = dynamic_cast<IGraphics*>(plugin_.editor());
  if (graphics == nullptr) return nullptr;
  return new IPlugVST3View(*this, *graphics);
}

// ---- Edits made in the editor ----

void IPlugVST3::EditLink::begin_edit(int index) {
  // A plug-in parameter's index is also its host id, so a plain cast is enough. While no handler
  // is set, edit notifications are dropped.
  if (owner_.component_handler_ != nullptr)
    owner_.component_handler_->beginEdit(static_cast<ParamID>(index));
}

void IPlugVST3::EditLink::end_edit(int index) {
  if (owner_.component_handler_ != nullptr)
    owner_.component_handler_->endEdit(static_cast<ParamID>(index));
}

// Only tells the host about the new value; the parameter itself is not written here.
void IPlugVST3::EditLink::perform_edit(int index, double normalized) {
  if (owner_.component_handler_ != nullptr)
    owner_.component_handler_->performEdit(static_cast<ParamID>(index), normalized);
}

// Asks the host to show its own context menu for a parameter. This is optional in VST3: a host
// without IComponentHandler3, or one that creates no menu, leaves the call without effect.
void IPlugVST3::EditLink::popup_parameter_menu(int index, int x, int y, void* view) {
  IComponentHandler* handler = owner_.component_handler_;
  if (handler == nullptr) return;
  void* found = nullptr;
  if (handler->queryInterface(IComponentHandler3::kIid, &found) != kResultOk || found == nullptr)
    return;
  auto* menus = static_cast<IComponentHandler3*>(found);
  // A named local, because createContextMenu takes the id by pointer.
  const ParamID id = static_cast<ParamID>(index);
  if (IContextMenu* menu = menus->createContextMenu(static_cast<IPlugView*>(view), &id)) {
    menu->popup(x, y);
    menu->release();
  }
  // queryInterface handed out a reference of its own, which is returned here whether or not a menu
  // was created.
  menus->release();
}

// ---- FUnknown ----

bool IPlugVST3::extra_interface(const TUID iid, void** obj) {
  // IComponent and IEditController both derive from IPluginBase, so a direct cast from this class
  // would be ambiguous. Going through IComponent always yields the same one of the two base
  // objects.
  if (!uid_equal(iid, IPluginBase::kIid)) return false;
  *obj = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
  return true;
}

// ---- IPluginBase ----

tresult IPlugVST3::initialize(FUnknown* context) noexcept {
  // The first call takes the host context and builds the bus and parameter lists. A further call
  // without terminate in between answers kResultFalse and leaves the stored context and those
  // lists as they are.
  return guarded([&] {
    tresult result = kResultOk;
    if (initialized_) {
      result = kResultFalse;
    } else {
      initialized_ = true;
      if (context != nullptr) {
        // Keeps the context alive for as long as the pointer is stored; terminate or the
        // destructor gives the reference back.
        context->addRef();
        host_context_ = context;
      }
    }

    if (context != nullptr) {
      void* found = nullptr;
      if (context->queryInterface(IHostApplication::kIid, &found) == kResultOk &&
          found != nullptr) {
        auto* application = static_cast<IHostApplication*>(found);
        String128 name{};
        char narrow[128];
        // The stored host name changes only when the host supplies one and it can be narrowed.
        // Otherwise the earlier value stays.
        if (application->getName(name) == kResultOk &&
            narrow_to_ascii(name, 128, narrow, sizeof narrow))
          host_name_ = narrow;
        // Returns the reference obtained from queryInterface; the one on the context itself is
        // separate and is kept.
        application->release();
      }
    }

    if (result == kResultOk) {
      // No event buses: this layer declares audio only.
      const int inputs = std::max(plugin_.main_input_channel_count(), 0);
      const int side_chain = plugin_.side_chain_channel_count();
      const int outputs = plugin_.output_channel_count();
      // The lists are rebuilt from nothing, so initializing again after terminate does not leave
      // duplicate buses.
      input_buses_.clear();
      output_buses_.clear();
      // A plug-in without main inputs, such as an instrument, gets no main input bus, whereas the
      // output bus is always declared.
      if (inputs > 0)
        input_buses_.push_back({std::string(kMainInputBusName), arrangement_for(inputs), true});
      // Inactive at first: many hosts feed an active auxiliary bus silence.
      if (side_chain > 0)
        input_buses_.push_back(
            {std::string(kSideChainBusName), arrangement_for(side_chain), false, true});
      output_buses_.push_back({std::string(kMainOutputBusName), arrangement_for(outputs), true});
      // From here on this counts the main input only, although the constructor started it from the
      // whole input count. process_buses relies on that: it checks the main channels against this
      // number and lets gather_inputs add the side-chain.
      current_inputs_.store(inputs, std::memory_order_relaxed);
      current_outputs_.store(outputs, std::memory_order_relaxed);
      side_chain_active_.store(false, std::memory_order_relaxed);
      side_chain_channels_.store(side_chain, std::memory_order_relaxed);
      declare_host_parameters();
    }

    // The start preset is recalled only if the plug-in has a slot with that number, so a plug-in
    // without presets keeps its own defaults.
    if (plugin_.preset_slot_count() > IPlug::kStartPresetSlot)
      switch_preset(IPlug::kStartPresetSlot);
    return result;
  });
}

// The position in this list is the index getParameterInfo takes, while the stored value is the id
// used everywhere else. An effect with presets, three parameters and one listed output gives six
// entries: preset, bypass, ids 0, 1 and 2, then kFirstOutputParamId. An instrument has no bypass
// entry.
void IPlugVST3::declare_host_parameters() {
  host_parameters_.clear();
  if (plugin_.preset_slot_count() > 0) host_parameters_.push_back(kPresetParamId);
  if (!plugin_.config().instrument) host_parameters_.push_back(kBypassParamId);
  for (int i = 0; i < plugin_.parameter_count(); ++i)
    host_parameters_.push_back(static_cast<ParamID>(i));
  for (std::size_t i = 0; i < listed_outputs_.size(); ++i)
    host_parameters_.push_back(kFirstOutputParamId + static_cast<ParamID>(i));
}

// Maps a host id back to the plug-in's output index, or -1. With listed_outputs_ = {0, 2},
// kFirstOutputParamId + 1 gives 2 and kFirstOutputParamId + 2 gives -1. The lower bound is tested
// first because the ids are unsigned and the subtraction would wrap around.
int IPlugVST3::output_for(ParamID id) const {
  if (id < kFirstOutputParamId || id - kFirstOutputParamId >= listed_outputs_.size()) return -1;
  return listed_outputs_[id - kFirstOutputParamId];
}

// Undoes initialize so that it can be called again. The plug-in and listed_outputs_ stay, since
// they belong to the constructor; until the next initialize the host sees no buses and no
// parameters.
tresult IPlugVST3::terminate() noexcept {
  return guarded([&] {
    if (component_handler_ != nullptr) {
      component_handler_->release();
      component_handler_ = nullptr;
    }
    if (host_context_ != nullptr) {
      host_context_->release();
      host_context_ = nullptr;
    }
    input_buses_.clear();
    output_buses_.clear();
    host_parameters_.clear();
    initialized_ = false;
    return kResultOk;
  });
}

// ---- IComponent ----

tresult IPlugVST3::getControllerClassId(TUID) noexcept { return kNotImplemented; }

tresult IPlugVST3::setIoMode(IoMode) noexcept { return kNotImplemented; }

// The one place that maps a media type and direction to a list. Null means there is no such list,
// which getBusCount turns into 0 and the indexed calls into kInvalidArgument; event buses take
// this path.
std::vector<IPlugVST3::AudioBus>* IPlugVST3::buses(MediaType type, BusDirection dir) {
  if (type != kAudio) return nullptr;
  if (dir == kInput) return &input_buses_;
  if (dir == kOutput) return &output_buses_;
  return nullptr;
}

int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir) noexcept {
  const auto* list = buses(type, dir);
  return list == nullptr ? 0 : static_cast<int32>(list->size());
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index,
                              BusInfo& bus) noexcept {
  const auto* list = buses(type, dir);
  if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  const AudioBus& entry = (*list)[static_cast<std::size_t>(index)];
  bus.mediaType = type;
  bus.direction = dir;
  // Derived from the arrangement, so it follows a layout accepted by setBusArrangements without a
  // second count to keep in step.
  bus.channelCount = channel_count(entry.arrangement);
  copy_to_utf16(bus.name, entry.name);
  bus.busType = entry.auxiliary ? kAux : kMain;
  // States how the bus should start out, not whether it is active now: the main buses are on by
  // default and the side-chain waits for activateBus.
  bus.flags = entry.auxiliary ? 0u : static_cast<uint32>(BusInfo::kDefaultActive);
  return kResultOk;
}

tresult IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&) noexcept { return kNotImplemented; }

tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index,
                               TBool state) noexcept {
  auto* list = buses(type, dir);
  if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  AudioBus& bus = (*list)[static_cast<std::size_t>(index)];
  bus.active = state != 0;
  // gather_inputs reads this atomic instead of the bus list, so the audio path never touches the
  // vector. Relaxed order suffices, as no other data is published through the flag.
  if (bus.auxiliary) side_chain_active_.store(bus.active, std::memory_order_relaxed);
  return kResultOk;
}

tresult IPlugVST3::setActive(TBool state) noexcept {
  return guarded([&] {
    if (state != 0)
      plugin_.activate();
    else
      plugin_.deactivate();
    return kResultOk;
  });
}

tresult IPlugVST3::setState(IBStream* state) noexcept {
  if (state == nullptr) return kInvalidArgument;
  return guarded([&] { return read_state(state); });
}

tresult IPlugVST3::getState(IBStream* state) noexcept {
  if (state == nullptr) return kInvalidArgument;
  return guarded([&] { return write_state(state); });
}

tresult IPlugVST3::write_state(IBStream* stream) {
  StateChunk chunk;
  // Room is made before save_state_record takes the instance mutex, to keep the work done under it
  // short.
  chunk.reserve(plugin_.state_record_size());
  // Copied under the instance mutex, written from the copy with the instance
  // free: a host's stream may be slow (a network drive, a compressed project),
  // and the audio thread must not wait for it.
  if (!plugin_.save_state_record(chunk)) return kResultFalse;
  int32 written = 0;
  // A stream that refuses the bytes must not leave the host believing the
  // settings were saved. (The count is not checked: some streams leave it.)
  if (stream->write(chunk.data(), static_cast<int32>(chunk.size()), &written) != kResultOk)
    return kResultFalse;
  return kResultOk;
}

// Reads until `size` bytes arrived or the stream has no more: some host streams
// deliver a record a few bytes (or one byte) per call. `received` counts the
// bytes that arrived; `failed_at` is the count at which a read call failed,
// or -1 when none did (a stream that ends answers success with no bytes).
static void read_up_to(IBStream* stream, std::uint8_t* buffer, int32 size, int32& received,
                       int32& failed_at) {
  received = 0;
  failed_at = -1;
  // With size 20 and a stream giving at most 8 bytes per call, the requests are 20, 12 and 4 and
  // received goes 8, 16, 20.
  while (received < size) {
    int32 read = 0;
    const tresult r = stream->read(buffer + received, size - received, &read);
    if (r != kResultOk) failed_at = received;
    // Success with no bytes must end the loop as well, or an exhausted stream would keep it
    // running forever. Bytes from a failing call are not counted.
    if (r != kResultOk || read <= 0) break;
    // A stream may claim more than it was asked for. The limit keeps received within size, so the
    // next write position never leaves the buffer.
    received += std::min(read, size - received);
  }
}

tresult IPlugVST3::read_state(IBStream* stream) {
  if (plugin_.parameter_count() == 0) return kResultFalse;
  // The whole record is read before the instance is locked: a slow stream must
  // not hold up the audio thread.
  std::vector<std::uint8_t> record(plugin_.state_record_size(), 0);
  int32 received = 0;
  int32 failed_at = -1;
  read_up_to(stream, record.data(), static_cast<int32>(record.size()), received, failed_at);
  // Cut to what really arrived, so that the padding zeros are not taken for stored values.
  record.resize(static_cast<std::size_t>(received));
  // Where the flag begins depends on the kind of record the leading bytes show.
  const auto flag_offset = static_cast<int32>(plugin_.state_flag_offset(record));
  // A read that failed inside the values leaves a record that would splice a
  // value from two: nothing changes.
  if (failed_at >= 0 && failed_at < flag_offset) return kResultFalse;
  // Say the flag begins at byte 16. A read failing at byte 8 changes nothing; one failing at
  // exactly 16 restores the values and leaves bypass alone, yet still reports failure. A stream
  // that merely ends leaves failed_at at -1 and goes on to the ordinary restore, which decides
  // about a short record.
  if (failed_at == flag_offset) {
    // The host's stream failed at the flag: the values hold, bypass stays.
    plugin_.restore_state_record(record, IPlug::FlagRule::kKeepBypass);
    return kResultFalse;
  }
  if (!plugin_.restore_state_record(record)) return kResultFalse;
  // The restored record now determines bypass, so a value set earlier through the controller must
  // no longer hide it in getParamNormalized.
  controller_bypass_.store(kNotSetOnController, std::memory_order_relaxed);
  return kResultOk;
}

// ---- IAudioProcessor ----

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                      SpeakerArrangement* outputs, int32 num_outs) noexcept {
  return guarded([&] {
    // Hosts disagree on masks (mono may come as a left speaker): count speakers.
    const int in_count = (num_ins > 0 && inputs != nullptr) ? channel_count(inputs[0]) : 0;
    // A missing arrangement counts as zero channels, leaving the decision to legal_io.
    const int out_count = (num_outs > 0 && outputs != nullptr) ? channel_count(outputs[0]) : 0;
    const int side_chain = plugin_.side_chain_channel_count();
    if (side_chain > 0) {
      // The main buses as declared and a side-chain of one up to its declared
      // channels; nothing else (a host with one main input bus only gets the
      // plug-in's "no", since the bus list is fixed).
      if (num_ins != 2 || inputs == nullptr || num_outs != 1) return kResultFalse;
      const int side_count = channel_count(inputs[1]);
      if (side_count < 1 || side_count > side_chain) return kResultFalse;
      // The plug-in is always asked about its full declared side-chain, even if the host offers a
      // narrower one. With a stereo main input, a declared stereo side-chain and a mono offer, the
      // question is legal_io(4, 2) for stereo output.
      if (!plugin_.legal_io(in_count + side_chain, out_count)) return kResultFalse;
      // Before initialize, or after terminate, the lists are empty and must not be indexed.
      if (input_buses_.size() < 2 || output_buses_.empty()) return kResultFalse;
      if (channel_count(input_buses_[0].arrangement) != in_count ||
          channel_count(output_buses_[0].arrangement) != out_count)
        return kResultFalse;
      // Reached only after every check for this layout has passed, so a refused side-chain
      // proposal leaves the buses and counts as they were.
      input_buses_[1].arrangement = arrangement_for(side_count);
      // gather_inputs requires this many side-chain channels in a block before it uses any of
      // them.
      side_chain_channels_.store(side_count, std::memory_order_relaxed);
      return kResultOk;
    }
    if (!plugin_.legal_io(in_count, out_count)) return kResultFalse;
    // One main bus each way: a host offering more output arrangements than
    // that describes buses we do not have, and must not hear success.
    if (num_outs != 1) return kResultFalse;
    // The entry is replaced only when the speaker count differs, so a host that merely uses
    // another mask for the same count leaves it alone.
    if (!input_buses_.empty() && channel_count(input_buses_[0].arrangement) != in_count)
      input_buses_[0] = AudioBus{"Input", arrangement_for(in_count), true};
    if (!output_buses_.empty() && channel_count(output_buses_[0].arrangement) != out_count)
      output_buses_[0] = AudioBus{"Output", arrangement_for(out_count), true};
    // process_buses takes the channel counts from these two values, not from the bus lists.
    current_inputs_.store(in_count, std::memory_order_relaxed);
    current_outputs_.store(out_count, std::memory_order_relaxed);
    return num_ins == 1 ? kResultOk : kResultFalse;
  });
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index,
                                     SpeakerArrangement& arr) noexcept {
  const auto* list = buses(kAudio, dir);
  if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size()))
    return kInvalidArgument;
  arr = (*list)[static_cast<std::size_t>(index)].arrangement;
  return kResultOk;
}

tresult IPlugVST3::canProcessSampleSize(int32 symbolic_sample_size) noexcept {
  return (symbolic_sample_size == kSample32 || symbolic_sample_size == kSample64) ? kResultOk
                                                                                  : kResultFalse;
}

uint32 IPlugVST3::getLatencySamples() noexcept {
  // A negative setting is raised to 0 before the cast, as -1 would otherwise become 4294967295
  // samples.
  return static_cast<uint32>(std::max(plugin_.config().latency, 0));
}

uint32 IPlugVST3::getTailSamples() noexcept {
  return static_cast<uint32>(std::max(plugin_.config().tail, 0));
}

// Checks the whole setup before touching the plug-in, so a refused one leaves the earlier setup in
// force. Until one has been accepted, process_buses answers kNotInitialized for a block it would
// have to render.
tresult IPlugVST3::setupProcessing(ProcessSetup& setup) noexcept {
  return guarded([&] {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk) return kResultFalse;
    // NaN would pass the comparison with 0, since every ordered comparison with it is false, so
    // finiteness is tested separately.
    if (!std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0) return kResultFalse;
    if (setup.maxSamplesPerBlock <= 0) return kResultFalse;

    // Going through switch_bypass also clears the value held for the controller, so the host reads
    // the same state that processing starts with.
    switch_bypass(false);
    plugin_.set_up_processing(setup.sampleRate, setup.maxSamplesPerBlock,
                              setup.processMode == kOffline);
    // Comes after set_up_processing so that activation happens with the new rate and block size in
    // place.
    plugin_.activate();
    return kResultOk;
  });
}

tresult IPlugVST3::setProcessing(TBool) noexcept { return kNotImplemented; }

tresult IPlugVST3::process(ProcessData& data) noexcept OVRIN_NONBLOCKING {
  return guarded_process(
      plugin_, tresult{kInternalError},
      [&] {
        // Parameter changes come first and always, also with a block of no
        // audio: hosts flush changes that way.
        deliver_parameter_changes(data.inputParameterChanges);
        // Changes are applied before rendering and outputs read after it, so the reported values
        // belong to this block. A block without frames reports nothing.
        const tresult result = process_host_block(data);
        if (data.numSamples > 0) report_outputs(data.outputParameterChanges);
        return result;
      },
      [&] { silence_outputs(data); });
}

// Only the last point of each queue is used and its offset is ignored: points of 0.2 at sample 0
// and 0.8 at sample 400 set 0.8 before the first sample is processed. Automation is therefore no
// finer than the host's block size.
void IPlugVST3::deliver_parameter_changes(IParameterChanges* changes) {
  if (changes == nullptr) return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (queue == nullptr) continue;
    const int32 points = queue->getPointCount();
    if (points <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0.0;
    if (queue->getPoint(points - 1, offset, value) != kResultOk) continue;
    apply_host_value(queue->getParameterId(), value);
  }
}

// Routes one host value by id. NaN is dropped and everything else limited to 0..1 before use. Ids
// that match nothing, including those of read-only outputs, are ignored.
void IPlugVST3::apply_host_value(ParamID id, double normalized) {
  if (std::isnan(normalized)) return;
  const double value = clamp_unit(normalized);
  if (id == kBypassParamId && !plugin_.config().instrument) {
    // Exactly 0.5 counts as off, the same threshold the text and plain-value conversions use.
    switch_bypass(value > 0.5);
  } else if (id == kPresetParamId && plugin_.preset_slot_count() > 0) {
    switch_preset(preset_index_for(value));
  } else if (id < static_cast<ParamID>(plugin_.parameter_count())) {
    plugin_.set_parameter_from_host(static_cast<int>(id), value);
  }
}

// Adds one point per listed output at sample 0, whatever the block length. The value comes from
// getParamNormalized, so the host's automation data and its direct queries agree.
void IPlugVST3::report_outputs(IParameterChanges* changes) {
  if (changes == nullptr) return;
  for (std::size_t i = 0; i < listed_outputs_.size(); ++i) {
    const ParamID id = kFirstOutputParamId + static_cast<ParamID>(i);
    int32 queue_index = 0;
    IParamValueQueue* queue = changes->addParameterData(id, queue_index);
    // A host may decline to supply a queue; the remaining outputs are still offered.
    if (queue == nullptr) continue;
    int32 point_index = 0;
    queue->addPoint(0, getParamNormalized(id), point_index);
  }
}

// Renders into the first output bus only. A block without frames or outputs counts as success,
// because hosts use such blocks just to deliver parameter changes.
tresult IPlugVST3::process_host_block(const ProcessData& data) {
  const std::int32_t frames = data.numSamples;
  if (frames <= 0) return kResultOk;
  AudioBusBuffers* out_bus =
      (data.numOutputs > 0 && data.outputs != nullptr) ? data.outputs : nullptr;
  if (out_bus == nullptr) return kResultOk;
  if (data.symbolicSampleSize == kSample64) return process_buses<Sample64>(data, *out_bus, frames);
  if (data.symbolicSampleSize == kSample32) return process_buses<Sample32>(data, *out_bus, frames);
  return kInvalidArgument;
}

template <typename Sample>
tresult IPlugVST3::process_buses(const ProcessData& data, AudioBusBuffers& out_bus,
                                 std::int32_t frames) {
  // need_in and need_out are the agreed layout, in_channels and out_channels what the host
  // supplied for this block, and used_inputs what the plug-in is told to read.
  const int need_in = current_inputs_.load(std::memory_order_relaxed);
  const int need_out = current_outputs_.load(std::memory_order_relaxed);
  Sample** out = channel_buffers<Sample>(out_bus);
  const int out_channels = out != nullptr ? std::max(out_bus.numChannels, 0) : 0;
  // Without every output channel of ours there is nowhere to put the block.
  if (out_channels < need_out || !channels_present(out, need_out)) return kResultOk;

  // A missing input list is not an error here: it becomes zero channels and is judged against
  // need_in further down, so a plug-in needing no input still runs.
  AudioBusBuffers* in_bus = (data.numInputs > 0 && data.inputs != nullptr) ? data.inputs : nullptr;
  Sample** in = in_bus != nullptr ? channel_buffers<Sample>(*in_bus) : nullptr;
  int in_channels = in != nullptr ? std::max(in_bus->numChannels, 0) : 0;
  int used_inputs = need_in;
  // Gathering dereferences the main input's pointers, so these are checked first. With a stereo
  // main input and an active stereo side-chain the plug-in receives four pointers and used_inputs
  // is 4; with the side-chain inactive it is 2.
  if (plugin_.side_chain_channel_count() > 0 && in_channels >= need_in &&
      channels_present(in, need_in)) {
    // The plug-in takes the side-chain's channels after the main input's.
    auto& gathered = gathered_.of<Sample>();
    used_inputs = gather_inputs(data, need_in, gathered);
    in = gathered.data();
    in_channels = used_inputs;
  }
  if (in_channels < need_in || !channels_present(in, need_in)) {
    // Frames to do and nothing to make them from: the host would otherwise
    // play whatever its output buffers held before.
    write_silence(out, out_channels, frames);
  } else if (!plugin_.process_block(in, in_channels, out, out_channels, used_inputs, need_out,
                                    frames)) {
    return kNotInitialized;  // no setupProcessing yet: nothing is allocated
  }
  // Covers every channel the host supplied, not only need_out of them. silence_flags tolerates
  // null entries among the extra ones.
  out_bus.silenceFlags = silence_flags(out, out_channels, frames);
  return kResultOk;
}

// Lines up the main input's pointers and then the side-chain's in one list, copying no samples,
// and returns how many it placed. The caller must have checked the main channels. Both loops stop
// at the list's size, so it never grows while audio runs.
template <typename Sample>
int IPlugVST3::gather_inputs(const ProcessData& data, int main_channels,
                             std::vector<Sample*>& gathered) {
  Sample** main = channel_buffers<Sample>(data.inputs[0]);
  int count = 0;
  for (; count < main_channels && count < static_cast<int>(gathered.size()); ++count)
    gathered[static_cast<std::size_t>(count)] = main[count];
  // An inactive side-chain, or a host sending only one input bus, leaves just the main channels,
  // and the returned count tells the plug-in so.
  if (!side_chain_active_.load(std::memory_order_relaxed) || data.numInputs < 2) return count;
  const AudioBusBuffers& side = data.inputs[1];
  Sample** side_channels = channel_buffers<Sample>(side);
  // The width accepted by setBusArrangements, which may be smaller than the declared one;
  // additional channels in the host's bus are not used.
  const int wanted = side_chain_channels_.load(std::memory_order_relaxed);
  // A side-chain without all of its channels is no side-chain for this block.
  if (side.numChannels < wanted || !channels_present(side_channels, wanted)) return count;
  for (int c = 0; c < wanted && count < static_cast<int>(gathered.size()); ++c, ++count)
    gathered[static_cast<std::size_t>(count)] = side_channels[c];
  return count;
}

// ---- IProcessContextRequirements ----

uint32 IPlugVST3::getProcessContextRequirements() noexcept { return 0; }

// ---- IEditController ----

tresult IPlugVST3::setComponentState(IBStream*) noexcept { return kNotImplemented; }

int32 IPlugVST3::getParameterCount() noexcept {
  return static_cast<int32>(host_parameters_.size());
}

tresult IPlugVST3::getParameterInfo(int32 param_index, ParameterInfo& info) noexcept {
  return guarded([&] {
    if (param_index < 0 || param_index >= static_cast<int32>(host_parameters_.size()))
      return kInvalidArgument;
    // The host passes a position in the list, while every other parameter call uses the id found
    // there.
    const ParamID id = host_parameters_[static_cast<std::size_t>(param_index)];
    // Resets the whole structure, since the branches below fill in only the fields that apply to
    // their kind of parameter.
    info = ParameterInfo{};
    info.id = id;
    info.unitId = kRootUnitId;
    if (id == kPresetParamId) {
      copy_to_utf16(info.title, "Preset");
      // VST3 counts steps and not values: five preset slots are four steps.
      info.stepCount = plugin_.preset_slot_count() - 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
    } else if (id == kBypassParamId) {
      copy_to_utf16(info.title, "Bypass");
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;
    } else if (const int output = output_for(id); output >= 0) {
      const OutputValue& value = plugin_.config().outputs[static_cast<std::size_t>(output)];
      copy_to_utf16(info.title, value.name);
      copy_to_utf16(info.units, value.label);
      info.stepCount = 0;
      info.defaultNormalizedValue = 0.0;
      // Not automatable: the plug-in produces this value and apply_host_value ignores anything
      // sent to it.
      info.flags = ParameterInfo::kIsReadOnly;
    } else {
      const Parameter& p = plugin_.parameter(static_cast<int>(id));
      copy_to_utf16(info.title, p.name());
      copy_to_utf16(info.units, p.label());
      // A list of three names has two steps; 0 tells the host that the parameter is continuous.
      info.stepCount = p.is_list() ? static_cast<int32>(p.value_names().size()) - 1 : 0;
      info.defaultNormalizedValue = p.to_normalized(p.default_value());
      info.flags = ParameterInfo::kCanAutomate | (p.is_list() ? ParameterInfo::kIsList : 0);
    }
    return kResultOk;
  });
}

int IPlugVST3::preset_index_for(double normalized) const {
  const int count = plugin_.preset_slot_count();
  const double scaled = std::trunc(clamp_unit(normalized) * count);
  return std::min(static_cast<int>(scaled), count - 1);
}

// Places the first slot at 0 and the last at 1. With five slots, slot 3 becomes 0.75, and
// preset_index_for turns that back into trunc(3.75) = 3. A single slot is always 0, which avoids
// dividing by zero.
double IPlugVST3::normalized_for_preset(int index) const {
  const int count = plugin_.preset_slot_count();
  if (count <= 1) return 0.0;
  return clamp_unit(static_cast<double>(index) / static_cast<double>(count - 1));
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue normalized,
                                         String128 string) noexcept {
  if (string == nullptr) return kInvalidArgument;
  return guarded([&] {
    // Refused before any branch, because preset_index_for cannot take NaN.
    if (std::isnan(normalized)) return kResultFalse;
    if (id < static_cast<ParamID>(plugin_.parameter_count())) {
      const Parameter& p = plugin_.parameter(static_cast<int>(id));
      char text[128];
      p.format(p.from_normalized(normalized), text, sizeof text);
      copy_to_utf16(string, 128, text);
      return kResultOk;
    }
    if (id == kPresetParamId && plugin_.preset_slot_count() > 0) {
      copy_to_utf16(string, 128, plugin_.preset_slot(preset_index_for(normalized)).name);
      return kResultOk;
    }
    if (id == kBypassParamId && !plugin_.config().instrument) {
      copy_to_utf16(string, 128, normalized > 0.5 ? "on" : "off");
      return kResultOk;
    }
    if (output_for(id) >= 0) {
      char text[32];
      // One decimal in the output's own units: for a range of -60 to 0, a normalized 0.5 reads
      // "-30.0".
      std::snprintf(text, sizeof text, "%.1f", normalizedParamToPlain(id, normalized));
      copy_to_utf16(string, 128, text);
      return kResultOk;
    }
    return kResultFalse;
  });
}

// The reverse of getParamStringByValue: text becomes a plain value and then a normalized one. When
// the text is not understood, normalized is left as the caller had it.
tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string,
                                         ParamValue& normalized) noexcept {
  if (string == nullptr) return kInvalidArgument;
  return guarded([&] {
    char text[128];
    narrow_to_ascii(string, 128, text, sizeof text);
    if (id < static_cast<ParamID>(plugin_.parameter_count())) {
      const Parameter& p = plugin_.parameter(static_cast<int>(id));
      double plain = 0.0;
      if (!p.parse(text, plain)) return kResultFalse;
      normalized = p.to_normalized(plain);
      return kResultOk;
    }
    if (id == kPresetParamId) {
      for (int i = 0; i < plugin_.preset_slot_count(); ++i) {
        // Names must match exactly, and of several slots with the same name the first is chosen.
        if (plugin_.preset_slot(i).name == text) {
          normalized = normalized_for_preset(i);
          return kResultOk;
        }
      }
      return kResultFalse;
    }
    if (id == kBypassParamId && !plugin_.config().instrument) {
      // Accepts just the two words getParamStringByValue writes, in lower case.
      if (std::strcmp(text, "off") == 0)
        normalized = 0.0;
      else if (std::strcmp(text, "on") == 0)
        normalized = 1.0;
      else
        return kResultFalse;
      return kResultOk;
    }
    if (output_for(id) >= 0) {
      // A read-only output's text is its number, as getParamStringByValue
      // writes it; hosts that show a value's text parse it back too.
      char* end = nullptr;
      const double plain = std::strtod(text, &end);
      // If strtod consumed nothing, there was no number. Text after the number is allowed, so
      // "-6.0 dB" gives -6. The finiteness test is needed because strtod also reads words such as
      // "inf" and "nan".
      if (end == text || !std::isfinite(plain)) return kResultFalse;
      normalized = plainParamToNormalized(id, plain);
      return kResultOk;
    }
    return kResultFalse;
  });
}

// Converts to the units of each kind of parameter: its own range, a slot number, 0 or 1 for
// bypass, or an output's range. An unknown id gets its value back unchanged.
ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue normalized) noexcept {
  return OvrinPlug::guarded(0.0, [&] {
    if (id < static_cast<ParamID>(plugin_.parameter_count()))
      return plugin_.parameter(static_cast<int>(id)).from_normalized(normalized);
    if (id == kPresetParamId && plugin_.preset_slot_count() > 0)
      return static_cast<double>(preset_index_for(std::isnan(normalized) ? 0.0 : normalized));
    if (id == kBypassParamId) return normalized > 0.5 ? 1.0 : 0.0;
    if (const int output = output_for(id); output >= 0) {
      const OutputValue& value = plugin_.config().outputs[static_cast<std::size_t>(output)];
      // For an output from -60 to 0, 0.25 becomes -60 + 0.25 * 60 = -45.
      return value.min + clamp_unit(normalized) * (value.max - value.min);
    }
    return normalized;
  });
}

ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plain) noexcept {
  return OvrinPlug::guarded(0.0, [&] {
    if (id < static_cast<ParamID>(plugin_.parameter_count()))
      return plugin_.parameter(static_cast<int>(id)).to_normalized(plain);
    if (id == kPresetParamId) {
      if (std::isnan(plain)) return 0.0;
      // Limited before the cast, since converting a double outside int's range is undefined. A
      // number past the last slot is then brought to 1 by normalized_for_preset.
      return normalized_for_preset(static_cast<int>(std::clamp(plain, 0.0, 1.0e6)));
    }
    if (id == kBypassParamId) return plain > 0.5 ? 1.0 : 0.0;
    if (const int output = output_for(id); output >= 0) {
      const OutputValue& value = plugin_.config().outputs[static_cast<std::size_t>(output)];
      // An empty or reversed range has no usable scale and would otherwise divide by zero or flip
      // direction, so it reads as 0.
      if (!(value.max > value.min) || std::isnan(plain)) return 0.0;
      // For an output from -60 to 0, -45 gives 15 / 60 = 0.25; values outside the range stop at
      // its ends.
      return clamp_unit((plain - value.min) / (value.max - value.min));
    }
    return plain;
  });
}

ParamValue IPlugVST3::getParamNormalized(ParamID id) noexcept {
  return OvrinPlug::guarded(0.0, [&] {
    if (id < static_cast<ParamID>(plugin_.parameter_count()))
      return plugin_.parameter(static_cast<int>(id)).normalized();
    if (id == kBypassParamId) {
      // NaN means that nothing is set on the controller. A value from setParamNormalized is
      // returned exactly as stored until the plug-in itself switches; only then does the plug-in's
      // own state show.
      const double set = controller_bypass_.load(std::memory_order_relaxed);
      if (!std::isnan(set)) return set;
      return plugin_.bypassed() ? 1.0 : 0.0;
    }
    if (id == kPresetParamId) {
      const double set = controller_preset_.load(std::memory_order_relaxed);
      if (!std::isnan(set)) return set;
      // Otherwise the program-change parameter shows the preset last restored.
      if (plugin_.current_preset() >= 0) return normalized_for_preset(plugin_.current_preset());
    }
    if (const int output = output_for(id); output >= 0)
      return plainParamToNormalized(id, plugin_.output_value(output));
    return 0.0;
  });
}

// Plug-in parameters are written directly, whereas bypass and preset are merely remembered. Listed
// outputs and unknown ids are refused.
tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value) noexcept {
  return guarded([&] {
    if (std::isnan(value)) return kResultFalse;
    if (id < static_cast<ParamID>(plugin_.parameter_count())) {
      plugin_.parameter(static_cast<int>(id)).set_normalized(value);
    } else if (id == kBypassParamId && !plugin_.config().instrument) {
      // Records what the controller shows without switching the plug-in. The switch itself happens
      // when the change arrives through process and reaches switch_bypass, which clears this value
      // again.
      controller_bypass_.store(clamp_unit(value), std::memory_order_relaxed);
    } else if (id == kPresetParamId && plugin_.preset_slot_count() > 0) {
      controller_preset_.store(clamp_unit(value), std::memory_order_relaxed);
    } else {
      return kResultFalse;
    }
    return kResultOk;
  });
}

// Every bypass change in this code other than restoring a state goes through here, so that the
// value held for the controller is dropped together with the switch; otherwise getParamNormalized
// would go on reporting the old one.
void IPlugVST3::switch_bypass(bool on) {
  plugin_.set_bypassed(on);
  controller_bypass_.store(kNotSetOnController, std::memory_order_relaxed);
}

// Recalls a slot and drops the controller's preset value, so that getParamNormalized shows
// current_preset from then on.
void IPlugVST3::switch_preset(int index) {
  plugin_.recall_preset(index);
  controller_preset_.store(kNotSetOnController, std::memory_order_relaxed);
}

tresult IPlugVST3::setComponentHandler(IComponentHandler* handler) noexcept {
  if (handler == component_handler_) return kResultOk;
  // The new handler is referenced before the old one is released, and an unchanged handler
  // returned early above, so the reference count stays balanced.
  if (handler != nullptr) handler->addRef();
  if (component_handler_ != nullptr) component_handler_->release();
  component_handler_ = handler;
  return kResultOk;
}

IPlugView* IPlugVST3::createView(FIDString name) noexcept {
  // The return type is spelled out because nullptr and IPlugView* would give the lambda two
  // conflicting deduced types.
  return OvrinPlug::guarded(static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
    if (name == nullptr || std::strcmp(name, kEditorViewType) != 0 || !plugin_.has_editor())
      return nullptr;
    return create_editor_view();
  });
}

// ---- IEditController2 ----

tresult IPlugVST3::setKnobMode(KnobMode) noexcept { return kResultOk; }

tresult IPlugVST3::openHelp(TBool) noexcept { return kResultFalse; }

tresult IPlugVST3::openAboutBox(TBool) noexcept { return kResultFalse; }

// ---- IConnectionPoint ----

tresult IPlugVST3::connect(IConnectionPoint* other) noexcept {
  // No reference is kept: hosts connect the object to itself, and holding it
  // would keep it alive forever.
  return other == nullptr ? kInvalidArgument : kResultOk;
}

// There is nothing to undo, since connect stores no pointer.
tresult IPlugVST3::disconnect(IConnectionPoint* other) noexcept {
  return other == nullptr ? kInvalidArgument : kResultOk;
}

// No message is understood, so a valid one is answered with kResultFalse.
tresult IPlugVST3::notify(IMessage* message) noexcept {
  return message == nullptr ? kInvalidArgument : kResultFalse;
}

// ---- IUnitInfo ----

int32 IPlugVST3::getUnitCount() noexcept { return 1; }

// Everything lives in one root unit. Its program list id connects it to the list described by
// getProgramListInfo, and the two must name the same list for a host to find the presets.
tresult IPlugVST3::getUnitInfo(int32 unit_index, UnitInfo& info) noexcept {
  if (unit_index != 0) return kResultFalse;
  info = UnitInfo{};
  info.id = kRootUnitId;
  info.parentUnitId = kNoParentUnitId;
  copy_to_utf16(info.name, "Root Unit");
  info.programListId = plugin_.preset_slot_count() > 0 ? kFactoryPresetListId : kNoProgramListId;
  return kResultOk;
}

int32 IPlugVST3::getProgramListCount() noexcept { return plugin_.preset_slot_count() > 0 ? 1 : 0; }

tresult IPlugVST3::getProgramListInfo(int32 list_index, ProgramListInfo& info) noexcept {
  if (list_index != 0 || plugin_.preset_slot_count() <= 0) return kResultFalse;
  info = ProgramListInfo{};
  info.id = kFactoryPresetListId;
  copy_to_utf16(info.name, "Factory Presets");
  info.programCount = plugin_.preset_slot_count();
  return kResultOk;
}

tresult IPlugVST3::getProgramName(ProgramListID list_id, int32 program_index,
                                  String128 name) noexcept {
  if (name == nullptr) return kInvalidArgument;
  if (list_id != kFactoryPresetListId || plugin_.preset_slot_count() <= 0) return kResultFalse;
  return guarded([&] {
    // An index outside the slots gives an empty name and still succeeds; preset_slot is evaluated
    // only for an index known to exist.
    const bool known = program_index >= 0 && program_index < plugin_.preset_slot_count();
    copy_to_utf16(name, 128,
                  known ? std::string_view(plugin_.preset_slot(program_index).name) : "");
    return kResultOk;
  });
}

tresult IPlugVST3::getProgramInfo(ProgramListID, int32, CString, String128) noexcept {
  return kNotImplemented;
}

tresult IPlugVST3::hasProgramPitchNames(ProgramListID, int32) noexcept { return kNotImplemented; }

tresult IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128) noexcept {
  return kNotImplemented;
}

// With a single unit the selection never changes, which is why selectUnit has nothing to do.
UnitID IPlugVST3::getSelectedUnit() noexcept { return kRootUnitId; }

tresult IPlugVST3::selectUnit(UnitID) noexcept { return kNotImplemented; }

tresult IPlugVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) noexcept {
  return kNotImplemented;
}

tresult IPlugVST3::setUnitProgramData(int32, int32, IBStream*) noexcept { return kNotImplemented; }

}  // namespace OvrinPlug
