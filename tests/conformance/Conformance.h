// Helpers of the conformance suite, which holds every module we ship to the
// same checks: what the suite must know of each module, an instance driven
// through the raw interfaces in any call order a host may choose, blocks of
// the module's width with their own ProcessData, planar signals, and output
// checks.
#pragma once

#include "ModuleFixture.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace OvrinTest {
// One module as the suite sees it. Every test runs once per module; the
// module's own figures replace what would otherwise be written for one.
struct ModuleVariant {
  const char* name;  // the test name's suffix
  Ovrin::hosting::Module& (*module)();
  vst3::int32 channels;            // of the main input and output bus
  vst3::int32 sidechain_channels;  // of the auxiliary input bus, inactive by default; 0: none
  std::size_t record_size;         // bytes of the saved component state
  std::size_t parameter_count;     // the plug-in's, the host parameters and read-only outputs
  vst3::ParamID own_parameters;    // the plug-in's own parameters have ids 0 .. this - 1

  vst3::int32 input_buses() const { return sidechain_channels > 0 ? 2 : 1; }
  // What a host offers to run the module as declared.
  std::vector<vst3::SpeakerArrangement> input_arrangements() const;
  std::vector<vst3::SpeakerArrangement> output_arrangements() const;
};

inline vst3::SpeakerArrangement arrangement_of(vst3::int32 channels) {
  return channels == 1 ? vst3::arrangement::kMono : vst3::arrangement::kStereo;
}

inline std::vector<vst3::SpeakerArrangement> ModuleVariant::input_arrangements() const {
  std::vector<vst3::SpeakerArrangement> list{arrangement_of(channels)};
  if (sidechain_channels > 0) list.push_back(arrangement_of(sidechain_channels));
  return list;
}

inline std::vector<vst3::SpeakerArrangement> ModuleVariant::output_arrangements() const {
  return {arrangement_of(channels)};
}

// The mono plug-in: one mono bus each way, ten parameters of its own, bypass
// and preset; an 84-byte record.
inline const ModuleVariant kMonoModule{"Mono", compressor_module, 1, 0, 84, 12, 10};
// The stereo plug-in: stereo main buses and a stereo "Sidechain" input; the
// mono plug-in's parameters, "Sidechain" (id 10) and the read-only "Gain
// Reduction"; a 104-byte record.
inline const ModuleVariant kStereoModule{"Stereo", stereo_module, 2, 2, 104, 14, 11};

// Test names and failure messages name the module, not its address.
inline void PrintTo(const ModuleVariant* variant, std::ostream* out) { *out << variant->name; }

inline std::string variant_name(const testing::TestParamInfo<const ModuleVariant*>& info) {
  return info.param->name;
}

// A suite's fixture: the module under test and its instances.
class ModuleConformance : public testing::TestWithParam<const ModuleVariant*> {
 protected:
  const ModuleVariant& variant() const { return *GetParam(); }
  Ovrin::hosting::Module& module() const { return variant().module(); }
  std::unique_ptr<Ovrin::hosting::HostedPlugin> instance() const { return make_instance(module()); }
};

// Runs the suite's tests once per module, named by the module.
#define OVRIN_CONFORMANCE_SUITE(Suite) \
  INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(&kMonoModule, &kStereoModule), variant_name)

// The component and its processor, created from the factory and nothing else:
// no initialize, no set-up. The test chooses every call.
struct RawInstance {
  const ModuleVariant& variant;
  Ovrin::hosting::ComPtr<vst3::IComponent> component;
  Ovrin::hosting::ComPtr<vst3::IAudioProcessor> processor;

  explicit RawInstance(const ModuleVariant& v)
      : variant(v),
        component(v.module().create<vst3::IComponent>(v.module().classes().at(0).cid)),
        processor(Ovrin::hosting::query<vst3::IAudioProcessor>(component.get())) {}

  vst3::tresult initialize() {
    context = Ovrin::hosting::make_host_object<Ovrin::hosting::HostApplication>();
    return component->initialize(context->unknown());
  }
  vst3::tresult setup(double rate, vst3::int32 max_block, vst3::int32 sample_size) {
    vst3::ProcessSetup s{vst3::kRealtime, sample_size, max_block, rate};
    return processor->setupProcessing(s);
  }
  // The module's declared arrangements, offered back as a host does.
  vst3::tresult declared_arrangement() {
    auto in = variant.input_arrangements(), out = variant.output_arrangements();
    return processor->setBusArrangements(in.data(), static_cast<vst3::int32>(in.size()), out.data(),
                                         static_cast<vst3::int32>(out.size()));
  }

  Ovrin::hosting::ComPtr<Ovrin::hosting::HostApplication> context;
};

// One block of `Sample` as wide as the module's main buses, with the
// ProcessData that points at it, and silent buffers for the side-chain bus
// when the module has one (a host hands every bus its buffers, active or not).
template <typename Sample>
struct Block {
  static constexpr std::size_t kMaxChannels = 2;

  Block(const ModuleVariant& variant, vst3::int32 capacity)
      : in(static_cast<std::size_t>(variant.channels),
           std::vector<Sample>(static_cast<std::size_t>(capacity))),
        out(in),
        side(static_cast<std::size_t>(variant.sidechain_channels),
             std::vector<Sample>(static_cast<std::size_t>(capacity))) {
    for (std::size_t c = 0; c < in.size(); ++c) {
      in_ptr[c] = in[c].data();
      out_ptr[c] = out[c].data();
    }
    for (std::size_t c = 0; c < side.size(); ++c) side_ptr[c] = side[c].data();
    inputs[0].numChannels = output.numChannels = variant.channels;
    inputs[1].numChannels = variant.sidechain_channels;
    constexpr bool wide = sizeof(Sample) == 8;
    if constexpr (wide) {
      inputs[0].channelBuffers64 = in_ptr.data();
      inputs[1].channelBuffers64 = side_ptr.data();
      output.channelBuffers64 = out_ptr.data();
    } else {
      inputs[0].channelBuffers32 = in_ptr.data();
      inputs[1].channelBuffers32 = side_ptr.data();
      output.channelBuffers32 = out_ptr.data();
    }
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = wide ? vst3::kSample64 : vst3::kSample32;
    data.numInputs = variant.input_buses();
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = &output;
  }
  Block(const Block&) = delete;  // the ProcessData points into it
  Block& operator=(const Block&) = delete;

  // Every input channel from `f(channel, frame)`.
  template <typename F>
  void fill(F f) {
    for (std::size_t c = 0; c < in.size(); ++c)
      for (std::size_t i = 0; i < in[c].size(); ++i) in[c][i] = static_cast<Sample>(f(c, i));
  }
  void fill_constant(double value) {
    fill([value](std::size_t, std::size_t) { return value; });
  }
  // In place: the output channels serve as input too, as some hosts hand them.
  void share_buffers() {
    for (std::size_t c = 0; c < in.size(); ++c) in_ptr[c] = out_ptr[c];
  }
  vst3::tresult run(vst3::IAudioProcessor& processor, vst3::int32 frames,
                    vst3::IParameterChanges* changes = nullptr) {
    data.numSamples = frames;
    data.inputParameterChanges = changes;
    return processor.process(data);
  }
  std::span<const Sample> output_of(std::size_t channel, vst3::int32 frames) const {
    return {out[channel].data(), static_cast<std::size_t>(frames)};
  }
  std::size_t abnormal_outputs(vst3::int32 frames) const;
  bool any_output() const {
    for (const auto& channel : out)
      for (Sample y : channel)
        if (y != 0) return true;
    return false;
  }

  std::vector<std::vector<Sample>> in, out, side;
  std::array<Sample*, kMaxChannels> in_ptr{}, out_ptr{}, side_ptr{};
  vst3::AudioBusBuffers inputs[2]{}, output{};
  vst3::ProcessData data{};
};

// Samples that are NaN, infinite or subnormal: never right for a normal input.
template <typename Sample>
std::size_t abnormal_samples(std::span<const Sample> samples) {
  std::size_t n = 0;
  for (Sample y : samples) n += !std::isfinite(y) || std::fpclassify(y) == FP_SUBNORMAL;
  return n;
}

template <typename Sample>
std::size_t Block<Sample>::abnormal_outputs(vst3::int32 frames) const {
  std::size_t n = 0;
  for (std::size_t c = 0; c < out.size(); ++c) n += abnormal_samples(output_of(c, frames));
  return n;
}

// A planar signal, one vector per channel.
template <typename Sample>
using Planes = std::vector<std::vector<Sample>>;

// The drum-like test signal on every channel of the module, each channel its
// own (channel 0 is test_signal(frames, seed) itself).
template <typename Sample>
Planes<Sample> test_planes(const ModuleVariant& variant, std::size_t frames, unsigned seed) {
  Planes<Sample> planes;
  for (vst3::int32 c = 0; c < variant.channels; ++c) {
    const auto x = test_signal(frames, seed + 1000 * static_cast<unsigned>(c));
    planes.emplace_back(x.begin(), x.end());
  }
  return planes;
}

template <typename Sample>
Planes<Sample> silent_planes(const ModuleVariant& variant, std::size_t frames) {
  return Planes<Sample>(static_cast<std::size_t>(variant.channels), std::vector<Sample>(frames));
}

template <typename To, typename From>
Planes<To> convert(const Planes<From>& planes) {
  Planes<To> out;
  for (const auto& plane : planes) out.emplace_back(plane.begin(), plane.end());
  return out;
}

// [audio-thread; no allocation] `frames` samples of `in` from `at` through
// `p` into the same place of `out`.
template <typename Sample>
vst3::tresult process_planes(Ovrin::hosting::HostedPlugin& p, const Planes<Sample>& in,
                             Planes<Sample>& out, std::size_t at, vst3::int32 frames) {
  std::array<const Sample*, Block<Sample>::kMaxChannels> ins{};
  std::array<Sample*, Block<Sample>::kMaxChannels> outs{};
  for (std::size_t c = 0; c < in.size(); ++c) {
    ins[c] = in[c].data() + at;
    outs[c] = out[c].data() + at;
  }
  return p.process(std::span<const Sample* const>(ins.data(), in.size()),
                   std::span<Sample* const>(outs.data(), out.size()), frames);
}

// Runs `in` through `p` in blocks whose lengths cycle through `blocks` (0
// gives an empty call), and returns the output.
template <typename Sample>
Planes<Sample> render_planes(Ovrin::hosting::HostedPlugin& p, const Planes<Sample>& in,
                             const std::vector<int>& blocks) {
  Planes<Sample> out(in.size(), std::vector<Sample>(in.at(0).size()));
  const std::size_t length = in[0].size();
  std::size_t at = 0;
  for (std::size_t b = 0; at < length; ++b) {
    const auto frames = static_cast<vst3::int32>(
        std::min<std::size_t>(static_cast<std::size_t>(blocks[b % blocks.size()]), length - at));
    EXPECT_EQ(process_planes(p, in, out, at, frames), vst3::kResultOk);
    at += static_cast<std::size_t>(frames);
  }
  return out;
}

template <typename Sample>
std::size_t abnormal_samples(const Planes<Sample>& planes, std::size_t at = 0,
                             std::size_t frames = SIZE_MAX) {
  std::size_t n = 0;
  for (const auto& plane : planes) {
    const std::size_t end = std::min(plane.size(), frames == SIZE_MAX ? plane.size() : at + frames);
    n += abnormal_samples(std::span<const Sample>(plane.data() + at, end - at));
  }
  return n;
}

inline double plain(const Ovrin::hosting::HostedPlugin& p, vst3::ParamID id) {
  return p.to_plain(id, p.normalized(id));
}
}  // namespace OvrinTest
