// Loads the built bundle the way a host does and creates instances of its one
// class, talking to it only through the binary interface.
#pragma once

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace OvrinTest {
inline Ovrin::hosting::Module& compressor_module() {
  static Ovrin::hosting::Module module(OVRIN_BUNDLE_DIR);
  return module;
}

inline const vst3::Uid& compressor_class_id() { return compressor_module().classes().at(0).cid; }

// An initialised instance of `module`'s one class, not yet set up for processing.
inline std::unique_ptr<Ovrin::hosting::HostedPlugin> make_instance(
    Ovrin::hosting::Module& module = compressor_module()) {
  auto context = Ovrin::hosting::make_host_object<Ovrin::hosting::HostApplication>();
  auto unknown = Ovrin::hosting::ComPtr<vst3::FUnknown>::share(context.get());
  return std::make_unique<Ovrin::hosting::HostedPlugin>(module, module.classes().at(0).cid,
                                                        unknown);
}

#ifdef OVRIN_STEREO_BUNDLE_DIR
// The stereo variant's bundle, beside the mono one.
inline Ovrin::hosting::Module& stereo_module() {
  static Ovrin::hosting::Module module(OVRIN_STEREO_BUNDLE_DIR);
  return module;
}
#endif

// Host parameter ids besides the plug-in's own 0..9.
inline constexpr vst3::ParamID kPresetId = 0x70727374;  // "prst"
inline constexpr vst3::ParamID kBypassId = 0x62706173;  // "bpas"

// A drum-like test signal: decaying noise bursts over a quiet bed.
std::vector<double> test_signal(std::size_t frames, unsigned seed = 1);
// Runs `in` through `p` in blocks whose lengths cycle through `blocks` (0 gives
// an empty call), and returns the output.
template <typename Sample>
std::vector<Sample> render_in_blocks(Ovrin::hosting::HostedPlugin& p, const std::vector<Sample>& in,
                                     const std::vector<int>& blocks) {
  std::vector<Sample> out(in.size());
  std::size_t at = 0;
  for (std::size_t b = 0; at < in.size(); ++b) {
    const auto frames = static_cast<vst3::int32>(
        std::min<std::size_t>(static_cast<std::size_t>(blocks[b % blocks.size()]), in.size() - at));
    const Sample* ins[] = {in.data() + at};
    Sample* outs[] = {out.data() + at};
    EXPECT_EQ(
        p.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs), frames),
        vst3::kResultOk);
    at += static_cast<std::size_t>(frames);
  }
  return out;
}

}  // namespace OvrinTest
