// The LV2 adapter around the fake plug-in, driven as a host's descriptor
// calls would: what only a plug-in that misbehaves shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FakePlugin.h"
#include "framework/lv2/IPlugLV2.h"

namespace {

using fake::kGain;

// Ports of the fake plug-in: three controls, "enabled", "free_wheeling", one
// audio input, one audio output.
constexpr std::uint32_t kEnabledPort = 3;
constexpr std::uint32_t kInputPort = 5;
constexpr std::uint32_t kOutputPort = 6;

struct Lv2Fake {
  Lv2Fake() {
    auto owned = std::make_unique<fake::FakeGain>();
    plugin = owned.get();
    lv2 = std::make_unique<OvrinPlug::IPlugLV2>(std::move(owned));
    const LV2_Feature* no_features[] = {nullptr};
    EXPECT_TRUE(lv2->lv2_instantiate(OvrinPlug::PluginRegistration{}, 48000.0, no_features));
    for (std::uint32_t port = 0; port <= kEnabledPort + 1; ++port)
      lv2->lv2_connect_port(port, &controls[port]);
    lv2->lv2_connect_port(kInputPort, input.data());
    lv2->lv2_connect_port(kOutputPort, output.data());
    lv2->lv2_activate();
  }

  fake::FakeGain* plugin;
  std::unique_ptr<OvrinPlug::IPlugLV2> lv2;
  float controls[5] = {1.0f, 10.0f, 1.0f, 1.0f, 0.0f};
  std::vector<float> input = std::vector<float>(64, 0.5f);
  std::vector<float> output = std::vector<float>(64, -7.25f);
};

TEST(Lv2Adapter, ActivateResetsThenRunsTheActivationStep) {
  Lv2Fake f;  // instantiated (one reset), then activated (a second)
  EXPECT_EQ(f.plugin->activations, 1);
  EXPECT_EQ(f.plugin->resets_at_activation, 2);
  f.lv2->lv2_deactivate();
  EXPECT_EQ(f.plugin->deactivations, 1);
}

TEST(Lv2Adapter, AThrowLeavesSilenceInEveryOutput) {
#if defined(OVRIN_REALTIME_SANITIZER)
  GTEST_SKIP() << "a hook that throws breaks the real-time rules on purpose";
#endif
  const auto silent = [](const std::vector<float>& out) {
    return std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; });
  };
  {
    SCOPED_TRACE("in process_audio");
    Lv2Fake f;
    f.plugin->throw_in_process = true;
    f.lv2->lv2_run(64);
    EXPECT_TRUE(silent(f.output));
  }
  {
    SCOPED_TRACE("in apply_parameter, for a port the host moved");
    Lv2Fake f;
    f.lv2->lv2_run(64);
    EXPECT_EQ(f.output[3], 0.5f);
    std::fill(f.output.begin(), f.output.end(), -7.25f);
    f.plugin->throw_in_apply = kGain;
    f.controls[kGain] = 0.5f;
    f.lv2->lv2_run(64);
    EXPECT_TRUE(silent(f.output));
    // The instance stays usable.
    f.plugin->throw_in_apply = -1;
    f.controls[kGain] = 2.0f;
    f.lv2->lv2_run(64);
    EXPECT_EQ(f.output[3], 1.0f);
  }
}

}  // namespace
