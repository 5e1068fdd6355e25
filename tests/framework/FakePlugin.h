// A tiny plug-in for driving the framework: a gain, a shaped time and a mix.
// It records what the framework calls, and can be told to throw from a hook.
// FakePlugin is the plug-in and its VST 3 face in one object, so that a test
// reaches both through one pointer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "framework/core/IPlug.h"
#include "framework/vst3/IPlugVST3.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace fake {

enum Param { kGain = 0, kTime = 1, kMix = 2, kParamCount = 3 };

inline OvrinPlug::PluginConfig make_config(int preset_slots = 2, const char* channels = "1-1") {
  OvrinPlug::PluginConfig config;
  config.plugin_name = "FakeGain";
  config.vendor_name = "Tests";
  config.version = 0x00010000;
  config.plugin_code = OvrinPlug::four_char_code("FkGn");
  config.vendor_code = OvrinPlug::four_char_code("Test");
  config.parameter_count = kParamCount;
  config.preset_slot_count = preset_slots;
  config.channel_configuration = channels;
  return config;
}

// Records the editor's side of the conversation.
struct FakeEditor final : OvrinPlug::EditorModel {
  struct Shown {
    int index;
    double normalized;
  };
  std::vector<Shown>* log;
  explicit FakeEditor(std::vector<Shown>* target) : log(target) {}
  void show_parameter_value(int index, double normalized) override {
    log->push_back({index, normalized});
  }
};

class FakeGain : public OvrinPlug::IPlug {
 public:
  explicit FakeGain(const OvrinPlug::PluginConfig& config = make_config(),
                    const OvrinPlug::InstanceContext& context = {})
      : IPlug(context, config) {
    // Storage for the records is reserved up front: hooks run on the audio
    // path, where the tests check that nothing allocates.
    applied.reserve(4096);
    snapshots.reserve(4096);
    shown.reserve(4096);
    declare_parameter(kGain, "Gain", 1.0, 0.0, 2.0, 0.01, "x");
    declare_parameter(kTime, "Time", 10.0, 1.0, 100.0, 0.1, "ms");
    parameter(kTime).set_shape(2.0);
    declare_parameter(kMix, "Mix", 1.0, 0.0, 1.0, 0.01, "-");
    add_factory_preset("Preset A", 1.0, 10.0, 5.0);  // Mix above its maximum on purpose
    add_factory_preset("Preset B", 0.5, 20, 0.5);
  }
  ~FakeGain() override {
    if (destroyed != nullptr) *destroyed = true;
  }

  void handle_reset() override {
    ++resets;
    if (throw_in_reset) throw std::runtime_error("reset");
  }
  void handle_activate() override {
    ++activations;
    resets_at_activation = resets;
  }
  void handle_deactivate() override { ++deactivations; }
  void apply_parameter(int index) override {
    applied.push_back(index);
    snapshots.push_back({parameter_value(0), parameter_value(1), parameter_value(2)});
    if (index == throw_in_apply) throw std::out_of_range("apply");
  }
  void process_audio(double** inputs, double** outputs, std::int32_t frames) override {
    ++blocks;
    longest_block = std::max(longest_block, frames);
#if defined(__SSE__)
    mxcsr_in_process = _mm_getcsr();
#endif
    if (throw_in_process) throw std::runtime_error("process");
    const double gain = parameter_value(kGain);
    for (std::int32_t i = 0; i < frames; ++i) outputs[0][i] = inputs[0][i] * gain;
  }

  void attach_editor() { install_editor(std::make_unique<FakeEditor>(&shown)); }

  struct Values {
    double gain, time, mix;
  };
  std::vector<int> applied;
  std::vector<Values> snapshots;  // all values as seen by each apply_parameter
  std::vector<FakeEditor::Shown> shown;
  int resets = 0;
  int activations = 0;
  int resets_at_activation = -1;
  int deactivations = 0;
  int blocks = 0;
  std::int32_t longest_block = 0;
  unsigned mxcsr_in_process = 0;
  int throw_in_apply = -1;
  bool throw_in_reset = false;
  bool throw_in_process = false;
  bool* destroyed = nullptr;
};

// The VST 3 face borrows the plug-in part of the same object.
class FakePlugin : public FakeGain, public OvrinPlug::IPlugVST3 {
 public:
  explicit FakePlugin(const OvrinPlug::PluginConfig& config = make_config(),
                      const OvrinPlug::InstanceContext& context = {})
      : FakeGain(config, context), IPlugVST3(static_cast<OvrinPlug::IPlug&>(*this)) {}
};

// Instances live on the heap and go away through release(), as in a host.
struct Release {
  void operator()(OvrinPlug::IPlugVST3* plugin) const { plugin->release(); }
};
using Instance = std::unique_ptr<FakePlugin, Release>;

inline Instance make_instance(const OvrinPlug::PluginConfig& config = make_config()) {
  return Instance(new FakePlugin(config));
}

}  // namespace fake
