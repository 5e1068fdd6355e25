// The host library against a real third-party module: Debian's ZamComp, a
// compressor with a separate controller class and a side-chain bus. Skipped
// where the package is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"

namespace {

using namespace Ovrin::hosting;
using namespace vst3;

constexpr char kBundle[] = "/usr/lib/vst3/ZamComp.vst3";
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 256;

class ZamComp : public testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in here keeps the test body from running, so the tests use
    // module_ and its default class without checking them again.
    if (!std::filesystem::exists(kBundle)) GTEST_SKIP() << kBundle << " is not installed";
    module_ = std::make_unique<Module>(kBundle);
    ASSERT_NE(module_->find_class(), nullptr);
  }

  // Each call makes a separate instance of the module's default class. The instances are locals of
  // the tests, so the fixture's module_ outlives them.
  std::unique_ptr<HostedPlugin> instance() {
    return std::make_unique<HostedPlugin>(*module_, module_->find_class()->cid);
  }

  // An unknown title marks the test as failed but does not stop it; the caller goes on with
  // kNoParamId.
  static ParamID id_of(const HostedPlugin& plugin, const std::string& title) {
    for (const Parameter& p : plugin.parameters())
      if (p.title == title) return p.id;
    ADD_FAILURE() << "no parameter " << title;
    return kNoParamId;
  }

  // While run_sine loops, the two levels hold sums of squares; they become RMS values only at its
  // end. Leaving out the first half gives the compressor time to settle.
  struct Levels {
    bool finite = true;
    double input_rms = 0;  // over the second half
    double output_rms = 0;
  };

  // One second of a sine at about -1 dBFS, 32-bit, in blocks; `changes` are
  // queued for the first block.
  static Levels run_sine(HostedPlugin& plugin,
                         const std::vector<std::pair<ParamID, double>>& changes = {}) {
    ProcessConfig config;
    config.sample_rate = kRate;
    config.max_block = kBlock;
    plugin.start(config);
    // Queued between start() and the first process() call, at offset 0, so the values apply from
    // the first sample on.
    for (const auto& [id, value] : changes) EXPECT_TRUE(plugin.input_changes().add(id, 0, value));

    std::vector<float> in(kBlock), out(kBlock);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    Levels levels;
    // Whole blocks only: 48000 / 256 is cut to 187, which makes 47872 frames.
    const int blocks = static_cast<int>(kRate) / kBlock;
    for (int b = 0; b < blocks; ++b) {
      // The phase comes from the frame number over all blocks, so the sine runs on across block
      // borders without a jump.
      for (int i = 0; i < kBlock; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>(
            0.9 * std::sin(2.0 * std::numbers::pi * 440.0 * (b * kBlock + i) / kRate));
      EXPECT_EQ(plugin.process(ins, outs, kBlock), kResultOk);
      for (int i = 0; i < kBlock; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Checked in all blocks, the first half included; once false it stays false.
        levels.finite = levels.finite && std::isfinite(out[k]);
        if (b >= blocks / 2) {
          levels.input_rms += double{in[k]} * in[k];
          levels.output_rms += double{out[k]} * out[k];
        }
      }
    }
    plugin.stop();
    // Must match the blocks summed above: 187 - 93 = 94 blocks of 256 frames, 24064 samples.
    const double n = (blocks - blocks / 2) * kBlock;
    levels.input_rms = std::sqrt(levels.input_rms / n);
    levels.output_rms = std::sqrt(levels.output_rms / n);
    return levels;
  }

  std::unique_ptr<Module> module_;
};

TEST_F(ZamComp, ModuleClassesAndParameters) {
  EXPECT_TRUE(module_->has_module_entry());
  EXPECT_TRUE(module_->has_module_exit());
  const ClassInfo* processor = module_->find_class();
  EXPECT_EQ(processor->name, "ZamComp");
  EXPECT_EQ(processor->cardinality, PClassInfo::kManyInstances);
  EXPECT_NE(processor->sub_categories.find("Dynamics"), std::string::npos);
  EXPECT_NE(module_->find_class(kComponentControllerClass), nullptr);

  auto plugin = instance();
  // The controller is a class of its own here, so the instance consists of two objects.
  EXPECT_FALSE(plugin->single_component());
  ASSERT_NE(plugin->controller(), nullptr);
  EXPECT_TRUE(plugin->can_process(kSample32));

  const std::vector<Parameter> params = plugin->parameters();
  ASSERT_FALSE(params.empty());
  std::set<ParamID> ids;
  for (const Parameter& p : params) {
    SCOPED_TRACE(p.title);
    EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id";
    EXPECT_FALSE(p.title.empty());
    EXPECT_TRUE(plugin->value_text(p.id, plugin->normalized(p.id)).has_value());
    // Stepped parameters are left out because they round: with a single step, 0.25 becomes 0 and
    // comes back as 0.
    if (p.step_count == 0 && (p.flags & ParameterInfo::kCanAutomate) != 0) {
      const double plain = plugin->to_plain(p.id, 0.25);
      EXPECT_NEAR(plugin->to_normalized(p.id, plain), 0.25, 1e-6);
    }
  }
  const ParamID threshold = id_of(*plugin, "Threshold");
  EXPECT_EQ(plugin->set_normalized(threshold, 0.5), kResultOk);
  EXPECT_DOUBLE_EQ(plugin->normalized(threshold), 0.5);
}

TEST_F(ZamComp, ProcessesALoudSineAndObeysParameterChanges) {
  auto plugin = instance();
  const Levels plain = run_sine(*plugin);
  EXPECT_TRUE(plain.finite);
  EXPECT_EQ(plugin->channels(kInput, 0), 1);
  EXPECT_EQ(plugin->channels(kOutput, 0), 1);
  // For comparison, the input's RMS is about 0.9 / sqrt(2) = 0.64.
  EXPECT_GT(plain.output_rms, 0.1);  // not silence

  // Lowest threshold, highest ratio, sent as changes within the process call:
  // the output must drop far below the input.
  const Levels squashed =
      run_sine(*plugin, {{id_of(*plugin, "Threshold"), 0.0}, {id_of(*plugin, "Ratio"), 1.0}});
  EXPECT_TRUE(squashed.finite);
  // Must be above zero as well, so that a muted output does not pass for strong compression.
  EXPECT_GT(squashed.output_rms, 0.0);
  EXPECT_LT(squashed.output_rms, 0.1 * squashed.input_rms);

  // Calls that do not fit the setup never reach the plug-in; a parameter-only
  // call with no buses does.
  ProcessConfig config;
  config.max_block = kBlock;
  plugin->start(config);
  // One allocation for both directions: the first kBlock samples are input, the rest output.
  std::vector<float> buffer(2 * kBlock);
  std::vector<double> wide(kBlock);
  const float* in[] = {buffer.data(), buffer.data()};
  float* out[] = {buffer.data() + kBlock, buffer.data() + kBlock};
  const double* in64[] = {wide.data()};
  double* out64[] = {wide.data()};
  // Each of these calls breaks one rule: two input channels on a mono bus, then one frame more
  // than max_block, then the wrong sample type with channels and length in order.
  EXPECT_EQ(plugin->process(std::span(in, 2), std::span(out, 1), kBlock), kInvalidArgument);
  EXPECT_EQ(plugin->process(std::span(in, 1), std::span(out, 1), kBlock + 1), kInvalidArgument);
  EXPECT_EQ(plugin->process(in64, out64, kBlock), kInvalidArgument);  // set up for 32-bit
  EXPECT_TRUE(plugin->input_changes().add(id_of(*plugin, "Threshold"), 0, 0.5));
  // Needs the plug-in started, hence its place before stop().
  EXPECT_EQ(plugin->flush_parameters(), kResultOk);
  plugin->stop();
}

TEST_F(ZamComp, StateRoundTripReachesComponentAndController) {
  auto source = instance();
  const ParamID threshold = id_of(*source, "Threshold");
  // Moves the threshold by way of processing, so the state saved next has to include a change that
  // came through the audio call.
  run_sine(*source, {{threshold, 0.0}});
  const PluginState saved = source->save_state();
  ASSERT_FALSE(saved.component.empty());

  auto target = instance();
  // Without this difference the comparison after loading would prove nothing, as a new instance
  // would match already.
  EXPECT_NE(target->save_state().component, saved.component);  // starts elsewhere
  target->load_state(saved);
  EXPECT_EQ(target->save_state().component, saved.component);
  // The component's bytes alone would not show this: the controller is a separate object and
  // load_state has to bring it to the saved 0.0 too.
  EXPECT_DOUBLE_EQ(target->normalized(threshold), 0.0);  // controller followed
}

}  // namespace
