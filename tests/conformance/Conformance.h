// Helpers of the conformance suite: an instance driven through the raw
// interfaces in any call order a host may choose, mono blocks with their own
// ProcessData, and output checks.
#pragma once

#include "ModuleFixture.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace OvrinTest {
// The component and its processor, created from the factory and nothing else:
// no initialize, no set-up. The test chooses every call.
struct RawInstance {
  Ovrin::hosting::ComPtr<vst3::IComponent> component;
  Ovrin::hosting::ComPtr<vst3::IAudioProcessor> processor;

  RawInstance()
      : component(compressor_module().create<vst3::IComponent>(compressor_class_id())),
        processor(Ovrin::hosting::query<vst3::IAudioProcessor>(component.get())) {}

  vst3::tresult initialize() {
    context = Ovrin::hosting::make_host_object<Ovrin::hosting::HostApplication>();
    return component->initialize(context->unknown());
  }
  vst3::tresult setup(double rate, vst3::int32 max_block, vst3::int32 sample_size) {
    vst3::ProcessSetup s{vst3::kRealtime, sample_size, max_block, rate};
    return processor->setupProcessing(s);
  }
  vst3::tresult mono_arrangement() {
    vst3::SpeakerArrangement in = vst3::arrangement::kMono, out = vst3::arrangement::kMono;
    return processor->setBusArrangements(&in, 1, &out, 1);
  }

  Ovrin::hosting::ComPtr<Ovrin::hosting::HostApplication> context;
};

// One mono block of `Sample` with the ProcessData that points at it.
template <typename Sample>
struct MonoBlock {
  explicit MonoBlock(vst3::int32 capacity)
      : in(static_cast<std::size_t>(capacity)), out(static_cast<std::size_t>(capacity)) {
    in_ptr[0] = in.data();
    out_ptr[0] = out.data();
    constexpr bool wide = sizeof(Sample) == 8;
    if constexpr (wide) {
      input.channelBuffers64 = in_ptr;
      output.channelBuffers64 = out_ptr;
    } else {
      input.channelBuffers32 = in_ptr;
      output.channelBuffers32 = out_ptr;
    }
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = wide ? vst3::kSample64 : vst3::kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
  }
  vst3::tresult run(vst3::IAudioProcessor& processor, vst3::int32 frames,
                    vst3::IParameterChanges* changes = nullptr) {
    data.numSamples = frames;
    data.inputParameterChanges = changes;
    return processor.process(data);
  }
  std::span<const Sample> output_of(vst3::int32 frames) const {
    return {out.data(), static_cast<std::size_t>(frames)};
  }

  std::vector<Sample> in, out;
  Sample* in_ptr[1];
  Sample* out_ptr[1];
  vst3::AudioBusBuffers input{1, 0, {}}, output{1, 0, {}};
  vst3::ProcessData data{};
};

// Samples that are NaN, infinite or subnormal: never right for a normal input.
template <typename Sample>
std::size_t abnormal_samples(std::span<const Sample> samples) {
  std::size_t n = 0;
  for (Sample y : samples) n += !std::isfinite(y) || std::fpclassify(y) == FP_SUBNORMAL;
  return n;
}

inline double plain(const Ovrin::hosting::HostedPlugin& p, vst3::ParamID id) {
  return p.to_plain(id, p.normalized(id));
}

// The plug-in's own parameters (ids 0 .. 9) and every host parameter.
inline constexpr vst3::ParamID kOwnParameters = 10;
}  // namespace OvrinTest
