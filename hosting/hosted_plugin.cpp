/*
 * Drives one plug-in class through its life: creation, connection, setup, processing, state
 * exchange and shutdown. The constructor obtains the component, its processor and, where there is
 * one, its controller. start then settles the channel counts, prepares buffers and activates,
 * after which process_block binds the caller's channels and passes them to run, where process is
 * called. Flags note which steps succeeded, and stop and teardown undo just those, in reverse
 * order. Queued input changes are used up by one run, while output changes stay readable until the
 * next run or start.
 */
#include "hosting/hosted_plugin.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace Ovrin::hosting {

using namespace vst3;

namespace {

[[noreturn]] void fail(const std::string& step, tresult result) {
  throw std::runtime_error(step + " failed: " + result_name(result));
}

// For calls a plug-in may leave unimplemented: kNotImplemented counts as success, while other
// results than kResultOk are failures.
bool ok_or_not_implemented(tresult r) { return r == kResultOk || r == kNotImplemented; }

}  // namespace

// Throws when a required step fails. A component that names no controller class is accepted; the
// methods that go through require_controller then throw. The change lists made here are replaced
// in prepare_buffers, sized for the configuration given to start.
HostedPlugin::HostedPlugin(Module& module, const Uid& class_id, ComPtr<FUnknown> host_context)
    : context_(std::move(host_context)),
      handler_(make_host_object<ComponentHandler>()),
      input_changes_(
          make_host_object<ParameterChanges>(config_.max_changed_parameters, config_.max_points)),
      output_changes_(
          make_host_object<ParameterChanges>(config_.max_changed_parameters, config_.max_points)),
      input_events_(make_host_object<EventList>()),
      output_events_(make_host_object<EventList>()) {
  // Without a context from the caller the plug-in gets a HostApplication. context_ holds its own
  // reference, so the object outlives the local app.
  if (!context_) {
    auto app = make_host_object<HostApplication>();
    context_ = ComPtr<FUnknown>::share(app->unknown());
  }
  const std::string cls = "class " + uid_to_string(class_id);
  // A destructor does not run for an object whose constructor throws, so the handler below has to
  // call teardown itself before passing the exception on.
  try {
    component_ = module.create<IComponent>(class_id);
    if (!component_) throw std::runtime_error(cls + ": createInstance(IComponent) failed");
    if (const tresult r = component_->initialize(context_.get()); r != kResultOk)
      fail(cls + ": component initialize", r);
    // Set only after success, so teardown never terminates a component that was not initialised.
    // controller_initialized_ follows the same rule.
    component_initialized_ = true;

    processor_ = query<IAudioProcessor>(component_.get());
    if (!processor_) throw std::runtime_error(cls + ": component has no IAudioProcessor");

    // A component that answers IEditController is its own controller; it is
    // not initialised again and not asked for a controller class.
    controller_ = query<IEditController>(component_.get());
    // For a combined object controller_initialized_ stays false, so teardown calls terminate on it
    // once, through the component.
    single_ = static_cast<bool>(controller_);
    if (!single_) {
      Uid controller_id{};
      if (component_->getControllerClassId(controller_id.bytes) == kResultOk) {
        controller_ = module.create<IEditController>(controller_id);
        if (!controller_)
          throw std::runtime_error(cls + ": cannot create its controller class " +
                                   uid_to_string(controller_id));
        if (const tresult r = controller_->initialize(context_.get()); r != kResultOk)
          fail(cls + ": controller initialize", r);
        controller_initialized_ = true;

        component_point_ = query<IConnectionPoint>(component_.get());
        controller_point_ = query<IConnectionPoint>(controller_.get());
        // Both sides need a connection point, and each is told about the other. If either lacks
        // one, the pair is left unconnected and setup goes on.
        if (component_point_ && controller_point_) {
          component_point_->connect(controller_point_.get());
          controller_point_->connect(component_point_.get());
          connected_ = true;
        }

        // Brings the separate controller in line with the component's initial state. A component
        // that cannot deliver its state is no error here: the controller is just not told. The
        // stream takes over the bytes and begins at position 0.
        std::vector<std::uint8_t> state;
        if (get_component_state(state) == kResultOk) {
          auto stream = make_host_object<MemoryStream>(std::move(state));
          controller_->setComponentState(stream.get());
        }
      }
    }

    if (controller_) {
      // Comes last, for separate and combined controllers alike, and unlike the state transfer
      // above it must succeed.
      if (const tresult r = controller_->setComponentHandler(handler_.get()); r != kResultOk)
        fail(cls + ": setComponentHandler", r);
      handler_set_ = true;
    }
  } catch (...) {
    teardown();
    throw;
  }
}

HostedPlugin::~HostedPlugin() { teardown(); }

// Also works on a half-built object: each call into the plug-in is guarded by the flag of the step
// it undoes, and reset is harmless on an empty pointer. Processing stops before the parts are
// disconnected, and both are terminated before their references are dropped. Clearing the flags
// makes a second call do nothing.
void HostedPlugin::teardown() noexcept {
  stop();
  if (handler_set_) controller_->setComponentHandler(nullptr);
  handler_set_ = false;
  if (connected_) {
    component_point_->disconnect(controller_point_.get());
    controller_point_->disconnect(component_point_.get());
    connected_ = false;
  }
  if (controller_initialized_) controller_->terminate();
  controller_initialized_ = false;
  if (component_initialized_) component_->terminate();
  component_initialized_ = false;
  controller_point_.reset();
  component_point_.reset();
  controller_.reset();
  processor_.reset();
  component_.reset();
}

// ---- Buses and setup ----

std::vector<BusInfo> HostedPlugin::buses(MediaType type, BusDirection dir) const {
  std::vector<BusInfo> result;
  const int32 count = component_->getBusCount(type, dir);
  for (int32 i = 0; i < count; ++i) {
    BusInfo info{};
    if (component_->getBusInfo(type, dir, i, info) == kResultOk) result.push_back(info);
  }
  return result;
}

int32 HostedPlugin::channels(BusDirection dir, int32 bus) const {
  const auto& list = dir == kInput ? inputs_ : outputs_;
  // The lists are filled by negotiate_arrangements, so before the first start the answer is 0 for
  // each bus, as it is for an index out of range.
  if (bus < 0 || bus >= static_cast<int32>(list.size())) return 0;
  return list[static_cast<std::size_t>(bus)].channels;
}

bool HostedPlugin::can_process(int32 sample_size) const {
  return processor_->canProcessSampleSize(sample_size) == kResultOk;
}

void HostedPlugin::negotiate_arrangements() {
  auto wanted = [this](BusDirection dir) {
    std::vector<SpeakerArrangement> arr;
    const int32 count = component_->getBusCount(kAudio, dir);
    for (int32 i = 0; i < count; ++i) {
      BusInfo info{};
      component_->getBusInfo(kAudio, dir, i, info);
      SpeakerArrangement current = arrangement::kEmpty;
      processor_->getBusArrangement(dir, i, current);
      // The configured aux_input_channels overrides the plug-in's own count for auxiliary inputs
      // only. A stereo side-chain with aux_input_channels set to 1 is requested as mono; with 0 it
      // stays stereo. Counts other than 1 and 2 keep the bus's current arrangement, since a number
      // alone does not say which speakers are meant.
      const int32 channels =
          (dir == kInput && info.busType == kAux && config_.aux_input_channels > 0)
              ? config_.aux_input_channels
              : info.channelCount;
      arr.push_back(channels == 1   ? arrangement::kMono
                    : channels == 2 ? arrangement::kStereo
                                    : current);
    }
    return arr;
  };
  std::vector<SpeakerArrangement> in = wanted(kInput);
  std::vector<SpeakerArrangement> out = wanted(kOutput);
  // Inputs and outputs are proposed in one call, so the plug-in accepts or refuses the combination
  // as a whole.
  const tresult r = processor_->setBusArrangements(
      in.empty() ? nullptr : in.data(), static_cast<int32>(in.size()),
      out.empty() ? nullptr : out.data(), static_cast<int32>(out.size()));
  if (r != kResultOk) {
    // Refused: work with what the plug-in keeps.
    for (std::size_t i = 0; i < in.size(); ++i)
      processor_->getBusArrangement(kInput, static_cast<int32>(i), in[i]);
    for (std::size_t i = 0; i < out.size(); ++i)
      processor_->getBusArrangement(kOutput, static_cast<int32>(i), out[i]);
  }
  // From here on these channel counts are what prepare_buffers allocates for and what
  // process_block checks its spans against.
  inputs_.assign(in.size(), {});
  outputs_.assign(out.size(), {});
  for (std::size_t i = 0; i < in.size(); ++i) inputs_[i].channels = channel_count(in[i]);
  for (std::size_t i = 0; i < out.size(); ++i) outputs_[i].channels = channel_count(out[i]);
}

// Allocates the audio buffers ahead of time, so that process_block only fills and points. Needs
// the counts from negotiate_arrangements and the new config_.
void HostedPlugin::prepare_buffers() {
  const auto frames = static_cast<std::size_t>(config_.max_block);
  auto prepare = [frames](std::vector<BusBuffers>& list, std::vector<AudioBusBuffers>& abi) {
    abi.assign(list.size(), AudioBusBuffers{});
    for (std::size_t b = 0; b < list.size(); ++b) {
      BusBuffers& bus = list[b];
      const auto n = static_cast<std::size_t>(bus.channels);
      bus.pointers32.assign(n, nullptr);
      bus.pointers64.assign(n, nullptr);
      // Bus 0 uses the caller's memory, so its pointers stay null until process_block sets them.
      // Further buses get scratch memory in both sample widths, one channel after another: with a
      // max_block of 512, channel 1 begins at sample 512.
      if (b > 0) {
        bus.scratch32.assign(n * frames, 0.0f);
        bus.scratch64.assign(n * frames, 0.0);
        for (std::size_t c = 0; c < n; ++c) {
          bus.pointers32[c] = bus.scratch32.data() + c * frames;
          bus.pointers64[c] = bus.scratch64.data() + c * frames;
        }
      }
      abi[b].numChannels = bus.channels;
    }
  };
  prepare(inputs_, input_buses_);
  prepare(outputs_, output_buses_);
  // Fresh lists follow the new limits; changes still queued in the old ones are dropped.
  input_changes_ =
      make_host_object<ParameterChanges>(config_.max_changed_parameters, config_.max_points);
  output_changes_ =
      make_host_object<ParameterChanges>(config_.max_changed_parameters, config_.max_points);
  // Replacing the whole struct also discards the sample positions that run counted up before.
  context_data_ = ProcessContext{};
  context_data_.sampleRate = config_.sample_rate;
  context_data_.tempo = 120.0;
  context_data_.timeSigNumerator = 4;
  context_data_.timeSigDenominator = 4;
  context_data_.state =
      ProcessContext::kContTimeValid | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
}

void HostedPlugin::start(const ProcessConfig& config) {
  if (active_) throw std::logic_error("start: already started");
  if (config.max_block <= 0 || config.sample_rate <= 0.0)
    throw std::invalid_argument("start: block size and sample rate must be positive");
  // Stored before the steps below because negotiate_arrangements, the activation and
  // prepare_buffers read config_, not the parameter.
  config_ = config;

  ProcessSetup setup{config.process_mode, config.sample_size, config.max_block, config.sample_rate};
  // The plug-in is still inactive here. A failure up to and including setActive leaves active_
  // false, so start may be called again.
  if (const tresult r = processor_->setupProcessing(setup); r != kResultOk)
    fail("setupProcessing", r);
  negotiate_arrangements();
  const auto activate = [this](BusDirection dir) {
    const std::vector<BusInfo> list = buses(kAudio, dir);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Main buses and those the plug-in marks as active by default are switched on. Other inputs
      // follow activate_aux_inputs; other outputs are left alone.
      if (list[i].busType == kMain || (list[i].flags & BusInfo::kDefaultActive) != 0 ||
          (dir == kInput && config_.activate_aux_inputs))
        component_->activateBus(kAudio, dir, static_cast<int32>(i), 1);
    }
  };
  activate(kInput);
  activate(kOutput);
  prepare_buffers();

  if (const tresult r = component_->setActive(1); r != kResultOk) fail("setActive(true)", r);
  active_ = true;
  const tresult r = processor_->setProcessing(1);
  if (!ok_or_not_implemented(r)) {
    // processing_ is still false, so this only deactivates the component, and the object is ready
    // for another start.
    stop();
    fail("setProcessing(true)", r);
  }
  processing_ = true;
}

// Processing ends before deactivation, the reverse of start. The flags make repeated calls
// harmless, also when start never ran.
void HostedPlugin::stop() {
  if (processing_) processor_->setProcessing(0);
  processing_ = false;
  if (active_) component_->setActive(0);
  active_ = false;
}

// ---- Processing ----

template <typename Sample>
tresult HostedPlugin::process_block(std::span<const Sample* const> inputs,
                                    std::span<Sample* const> outputs, int32 frames,
                                    std::span<const Sample* const> aux) {
  constexpr bool wide = std::is_same_v<Sample, double>;
  const auto main_channels = [](const std::vector<BusBuffers>& list) {
    return list.empty() ? std::size_t{0} : static_cast<std::size_t>(list[0].channels);
  };
  // The spans must match bus 0 exactly; a plug-in without inputs therefore takes an empty input
  // span. This comes before any pointer is written, so a refused call changes nothing.
  if (inputs.size() != main_channels(inputs_) || outputs.size() != main_channels(outputs_))
    return kInvalidArgument;
  // aux can only feed input bus 1 and must cover all its channels. An empty span means silence.
  if (!aux.empty() &&
      (inputs_.size() < 2 || aux.size() != static_cast<std::size_t>(inputs_[1].channels)))
    return kInvalidArgument;

  auto bind = [](std::vector<BusBuffers>& list, std::vector<AudioBusBuffers>& abi) {
    for (std::size_t b = 0; b < list.size(); ++b) {
      if constexpr (wide) {
        // Stores the address of the pointer array, not the channel pointers in it, so the
        // side-chain pointers set further down still reach the plug-in. Only the field for the
        // current sample width is written; Sample has to agree with the sample_size given to
        // start, which run passes on.
        abi[b].channelBuffers64 = list[b].pointers64.data();
      } else {
        abi[b].channelBuffers32 = list[b].pointers32.data();
      }
      // Cleared for each block, since a plug-in may have set flags on its outputs in the last one.
      // Zero marks no channel as silent.
      abi[b].silenceFlags = 0;
    }
  };
  for (std::size_t c = 0; c < inputs.size(); ++c) {
    // The binary interface has no const; the plug-in must not write inputs.
    if constexpr (wide) {
      inputs_[0].pointers64[c] = const_cast<double*>(inputs[c]);
    } else {
      inputs_[0].pointers32[c] = const_cast<float*>(inputs[c]);
    }
  }
  for (std::size_t c = 0; c < outputs.size(); ++c) {
    if constexpr (wide) {
      outputs_[0].pointers64[c] = outputs[c];
    } else {
      outputs_[0].pointers32[c] = outputs[c];
    }
  }
  bind(inputs_, input_buses_);
  bind(outputs_, output_buses_);
  // Extra input buses carry silence, whatever the plug-in did with them,
  // except the side-chain's when the caller gives it.
  const auto frames_reserved = static_cast<std::size_t>(config_.max_block);
  // The pointers are set again for each block, not just the samples: after a block with aux they
  // still point at that caller's memory, and a following block without aux must go back to
  // scratch.
  for (std::size_t b = 1; b < inputs_.size(); ++b) {
    BusBuffers& bus = inputs_[b];
    std::fill(bus.scratch32.begin(), bus.scratch32.end(), 0.0f);
    std::fill(bus.scratch64.begin(), bus.scratch64.end(), 0.0);
    for (std::size_t c = 0; c < static_cast<std::size_t>(bus.channels); ++c) {
      const bool given = b == 1 && !aux.empty();
      if constexpr (wide) {
        bus.pointers64[c] =
            given ? const_cast<double*>(aux[c]) : bus.scratch64.data() + c * frames_reserved;
      } else {
        bus.pointers32[c] =
            given ? const_cast<float*>(aux[c]) : bus.scratch32.data() + c * frames_reserved;
      }
    }
  }
  return run(frames, static_cast<int32>(input_buses_.size()),
             static_cast<int32>(output_buses_.size()));
}

// Shared by process_block and flush_parameters. With zero buses the array pointers are null.
tresult HostedPlugin::run(int32 frames, int32 num_inputs, int32 num_outputs) {
  ProcessData data{};
  data.processMode = config_.process_mode;
  data.symbolicSampleSize = config_.sample_size;
  data.numSamples = frames;
  data.numInputs = num_inputs;
  data.numOutputs = num_outputs;
  data.inputs = num_inputs > 0 ? input_buses_.data() : nullptr;
  data.outputs = num_outputs > 0 ? output_buses_.data() : nullptr;
  data.inputParameterChanges = input_changes_.get();
  // Cleared before the call and not after it, so that reported_output can read what this block
  // produced.
  output_changes_->clear();
  data.outputParameterChanges = output_changes_.get();
  data.inputEvents = input_events_.get();
  data.outputEvents = output_events_.get();
  data.processContext = &context_data_;

  const tresult r = processor_->process(data);
  // Input changes count for one call, whatever its result; left in place, they would be applied
  // again in the next block.
  input_changes_->clear();
  // Both positions advance by the block length, also when process fails. A flush has 0 frames and
  // leaves them unchanged.
  context_data_.projectTimeSamples += frames;
  context_data_.continousTimeSamples += frames;
  return r;
}

// Instantiated after process_block because that template's body exists only in this source file.
template class PluginInstanceOf<HostedPlugin>;

tresult HostedPlugin::activate_bus(BusDirection dir, int32 index, bool on) {
  // Buffers and channel counts are untouched, so process_block expects the same spans whether the
  // bus is on or off.
  return component_->activateBus(kAudio, dir, index, on ? 1 : 0);
}

tresult HostedPlugin::flush_parameters() {
  if (!processing_) return kInvalidArgument;
  // Zero frames and no buses: the plug-in receives just the queued parameter changes, without
  // rendering audio.
  return run(0, 0, 0);
}

std::optional<double> HostedPlugin::reported_output(ParamID id) const {
  ParameterChanges& changes = *output_changes_;
  for (int32 i = 0; i < changes.getParameterCount(); ++i) {
    IParamValueQueue* queue = changes.getParameterData(i);
    if (queue == nullptr || queue->getParameterId() != id || queue->getPointCount() <= 0) continue;
    int32 offset = 0;
    ParamValue value = 0;
    // Points are sorted by offset, so the last one is the value at the end of the block: with 0.2
    // at offset 0 and 0.7 at 256, this returns 0.7. Parameters the plug-in did not report give
    // nullopt.
    if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk) return value;
  }
  return std::nullopt;
}

// ---- State ----

tresult HostedPlugin::get_component_state(std::vector<std::uint8_t>& out) const {
  auto stream = make_host_object<MemoryStream>();
  const tresult r = component_->getState(stream.get());
  // Copied whatever the result, so after a failure out may hold a partly written state.
  out = stream->data();
  return r;
}

tresult HostedPlugin::set_component_state(const std::vector<std::uint8_t>& in,
                                          MemoryStream::Options options) {
  // The stream works on a copy of the bytes, and options can make it fail or deliver short reads
  // to exercise the plug-in's loading code.
  auto stream = make_host_object<MemoryStream>(in, options);
  return component_->setState(stream.get());
}

tresult HostedPlugin::get_controller_state(std::vector<std::uint8_t>& out) const {
  auto stream = make_host_object<MemoryStream>();
  const tresult r = require_controller().getState(stream.get());
  out = stream->data();
  return r;
}

tresult HostedPlugin::set_controller_state(const std::vector<std::uint8_t>& in,
                                           MemoryStream::Options options) {
  auto stream = make_host_object<MemoryStream>(in, options);
  return require_controller().setState(stream.get());
}

PluginState HostedPlugin::save_state() const {
  PluginState state;
  if (const tresult r = get_component_state(state.component); r != kResultOk) {
    if (r != kNotImplemented) fail("component getState", r);
    // Nothing is saved for a part that does not implement state, so bytes it may have written
    // before saying so are dropped. Other failures throw.
    state.component.clear();
  }
  if (controller_) {
    if (const tresult r = get_controller_state(state.controller); r != kResultOk) {
      if (r != kNotImplemented) fail("controller getState", r);
      state.controller.clear();
    }
  }
  return state;
}

// The component is loaded first, then the controller is shown the same bytes, and its own state
// comes last. Empty parts are skipped. A throw midway does not undo the steps already taken.
void HostedPlugin::load_state(const PluginState& state) {
  if (!state.component.empty()) {
    if (const tresult r = set_component_state(state.component); !ok_or_not_implemented(r))
      fail("component setState", r);
    if (controller_) {
      // A new stream is needed because the component has moved the position of the first one.
      auto stream = make_host_object<MemoryStream>(state.component);
      if (const tresult r = controller_->setComponentState(stream.get()); !ok_or_not_implemented(r))
        fail("controller setComponentState", r);
    }
  }
  if (controller_ && !state.controller.empty()) {
    if (const tresult r = set_controller_state(state.controller); !ok_or_not_implemented(r))
      fail("controller setState", r);
  }
}

// ---- Parameters ----

IEditController& HostedPlugin::require_controller() const {
  if (!controller_) throw std::logic_error("the plug-in has no edit controller");
  return *controller_;
}

std::vector<Parameter> HostedPlugin::parameters() const {
  IEditController& c = require_controller();
  std::vector<Parameter> result;
  const int32 count = c.getParameterCount();
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    // Parameters that give no information are left out, so a position in the result need not be
    // the plug-in's own index; use the id.
    if (c.getParameterInfo(i, info) != kResultOk) continue;
    result.push_back({info.id, to_utf8(info.title, 128), to_utf8(info.shortTitle, 128),
                      to_utf8(info.units, 128), info.stepCount, info.defaultNormalizedValue,
                      info.unitId, info.flags});
  }
  return result;
}

double HostedPlugin::normalized(ParamID id) const {
  return require_controller().getParamNormalized(id);
}

tresult HostedPlugin::set_normalized(ParamID id, double value) {
  // Changes the controller only. The processor hears of a value through input_changes_, which this
  // does not touch.
  return require_controller().setParamNormalized(id, value);
}

double HostedPlugin::to_plain(ParamID id, double value) const {
  return require_controller().normalizedParamToPlain(id, value);
}

double HostedPlugin::to_normalized(ParamID id, double plain) const {
  return require_controller().plainParamToNormalized(id, plain);
}

std::optional<std::string> HostedPlugin::value_text(ParamID id, double value) const {
  String128 text{};
  // A refusal becomes nullopt, which keeps it apart from a text that happens to be empty.
  if (require_controller().getParamStringByValue(id, value, text) != kResultOk) return {};
  return to_utf8(text, 128);
}

std::optional<double> HostedPlugin::value_from_text(ParamID id, std::string_view text) const {
  // A local copy, because the call takes a writable pointer; u16string also supplies the
  // terminator that a string_view does not promise.
  std::u16string wide = to_utf16(text);
  double value = 0.0;
  if (require_controller().getParamValueByString(id, wide.data(), value) != kResultOk) return {};
  return value;
}

}  // namespace Ovrin::hosting
