// The stereo plug-in beside the stereo compressors installed on the machine, in
// one program run, at blocks of 64 and 256 frames, 32-bit:
//
//   ours/N            the built stereo LV2 bundle through lilv: "Serial
//                     Compression" with a threshold of -20 dB, internal
//                     detection, gain read from the finished table
//   lsp, darc, calf,  the LV2 peers through the same lilv host: LSP Compressor
//   acomp,            Stereo, x42 darc stereo, Calf Compressor, a-comp#stereo
//   zamcompx2_lv2     and ZamCompX2
//   zamcompx2_vst3/N  ZamCompX2's VST 3 module through our host library
//
// Peers get a threshold of -20 dB and a ratio of 4:1 (darc, whose ratio runs
// 0..1, the middle of it); everything else stays at its default. Side-chain
// inputs get silence and internal detection; control outputs go to scratch
// values. Input: the shared -10 dBFS white noise on the left, the same noise
// half its length later on the right, 48 kHz.
//
// A peer that is not installed, or whose output after the warm-up is silent or
// equal to its input, is skipped with the reason as its error message: it is
// not measured, and nothing fails. The counter per_frame holds seconds per
// stereo frame (the console prints it in ns), gain_dB the level change over
// the last block, and the label names the plug-in. Nothing here judges the
// figures.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BenchSignal.h"
#include "Lv2Plugin.h"
#include "OurSettings.h"
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

namespace {

constexpr double kRate = 48000;
constexpr double kThresholdDb = -20;
constexpr float kThresholdGain = 0.1f;  // -20 dB, for the peers whose threshold is a gain
constexpr double kRatio = 4;

using Stereo = std::array<const float*, 2>;

// Consecutive stereo blocks of the noise; the right channel runs half the
// signal ahead, so that the two differ as real stereo does.
class StereoSignal {
 public:
  explicit StereoSignal(std::uint32_t frames) : frames_(frames) {}
  Stereo next() {
    const std::vector<float>& noise = bench_noise<float>();
    const std::size_t size = noise.size() / 2;
    if (position_ + frames_ > size) position_ = 0;
    const Stereo block{noise.data() + position_, noise.data() + size + position_};
    position_ += frames_;
    return block;
  }

 private:
  std::size_t frames_;
  std::size_t position_ = 0;
};

// Before timing: a quarter of a second, so that envelopes settle, over which
// the output must be neither silent nor the input unchanged. Then one
// `process(input)` (which returns the output) per iteration.
template <typename Process>
void timed_blocks(benchmark::State& state, std::uint32_t frames, Process process) {
  StereoSignal signal(frames);
  double input_energy = 0, output_energy = 0, largest_change = 0;
  for (std::uint32_t done = 0; done < static_cast<std::uint32_t>(kRate) / 4; done += frames) {
    const Stereo input = signal.next();
    const Stereo output = process(input);
    for (std::size_t c = 0; c < 2; ++c)
      for (std::uint32_t j = 0; j < frames; ++j) {
        input_energy += double{input[c][j]} * input[c][j];
        output_energy += double{output[c][j]} * output[c][j];
        largest_change = std::max(largest_change, double{std::abs(output[c][j] - input[c][j])});
      }
  }
  if (!(output_energy > 1e-10 * input_energy))  // NaN too
    return state.SkipWithError("cannot be measured: its output is silent");
  if (largest_change < 1e-6)
    return state.SkipWithError("cannot be measured: its output equals its input");

  Stereo input{}, output{};
  for (auto _ : state) {
    input = signal.next();
    output = process(input);
  }
  benchmark::ClobberMemory();
  state.counters["per_frame"] = benchmark::Counter(
      frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  double in = 0, out = 0;
  for (std::size_t c = 0; c < 2; ++c)
    for (std::uint32_t j = 0; j < frames; ++j) {
      in += double{input[c][j]} * input[c][j];
      out += double{output[c][j]} * output[c][j];
    }
  state.counters["gain_dB"] = 10 * std::log10(out / in);
}

// ---- LV2 through lilv ----

struct Lv2Peer {
  const char* name;   // of the benchmark
  const char* title;  // the label, and in the goals
  const char* uri;
  const char* package;  // that installs it, for the message when it is missing
  std::vector<Lv2Setting> settings;
};

const std::vector<Lv2Peer>& lv2_peers() {
  static const std::vector<Lv2Peer> peers{
      // Internal detection: the side-chain inputs get silence.
      {"ours", "ours (stereo, LV2)", OVRIN_STEREO_PLUGIN_URI, "the build tree",
       [] {
         std::vector<Lv2Setting> settings(std::begin(kOurLv2Settings), std::end(kOurLv2Settings));
         settings.push_back({"sidechain", 0});
         return settings;
       }()},
      {"lsp",
       "LSP Compressor Stereo (LV2)",
       "http://lsp-plug.in/plugins/lv2/compressor_stereo",
       "lsp-plugins-lv2",
       {{"al", kThresholdGain}, {"cr", kRatio}}},
      {"darc",
       "x42 darc stereo (LV2)",
       "http://gareus.org/oss/lv2/darc#stereo",
       "x42-plugins",
       {{"threshold", kThresholdDb}, {"Ratio", 0.5f}}},
      {"calf",
       "Calf Compressor (LV2)",
       "http://calf.sourceforge.net/plugins/Compressor",
       "calf-plugins",
       {{"threshold", kThresholdGain}, {"ratio", kRatio}}},
      {"acomp",
       "a-comp#stereo (LV2)",
       "urn:ardour:a-comp#stereo",
       "ardour",
       {{"thr", kThresholdDb}, {"rat", kRatio}}},
      {"zamcompx2_lv2",
       "ZamCompX2 (LV2)",
       "urn:zamaudio:ZamCompX2",
       "zam-plugins",
       {{"thr", kThresholdDb}, {"rat", kRatio}}},
  };
  return peers;
}

void lv2(benchmark::State& state, const Lv2Peer& peer) {
  state.SetLabel(peer.title);
  const LilvPlugin* plugin = Lv2World::get().find(peer.uri);
  if (plugin == nullptr)
    return state.SkipWithError((std::string("not installed (") + peer.package + ")").c_str());
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  Lv2Instance instance(plugin, kRate, frames, peer.settings);
  if (instance.instance() == nullptr)
    return state.SkipWithError("cannot be measured: instantiation failed");
  if (!instance.missing_settings().empty())
    return state.SkipWithError(
        ("cannot be measured: no control " + instance.missing_settings()).c_str());
  if (instance.main_inputs() != 2 || instance.outputs() != 2)
    return state.SkipWithError("cannot be measured: not two main inputs and two outputs");
  float* free_wheeling = instance.control("free_wheeling");
  instance.activate();
  timed_blocks(state, frames, [&](const Stereo& input) {
    instance.run(input, frames);
    if (free_wheeling) *free_wheeling = 0;
    return Stereo{instance.output(0).data(), instance.output(1).data()};
  });
}

// ---- ZamCompX2's VST 3 through the host library ----

constexpr char kZamCompX2Bundle[] = "/usr/lib/vst3/ZamCompX2.vst3";

std::optional<vst3::ParamID> parameter_id(const Ovrin::hosting::HostedPlugin& plugin,
                                          const std::string& title) {
  for (const Ovrin::hosting::Parameter& parameter : plugin.parameters())
    if (parameter.title == title) return parameter.id;
  return std::nullopt;
}

void zamcompx2_vst3(benchmark::State& state) {
  state.SetLabel("ZamCompX2 (VST 3)");
  static std::string load_error;
  static Ovrin::hosting::Module* module = []() -> Ovrin::hosting::Module* {
    try {
      return new Ovrin::hosting::Module(kZamCompX2Bundle);
    } catch (const std::exception& e) {
      load_error = e.what();
      return nullptr;
    }
  }();
  if (module == nullptr)
    return state.SkipWithError(("not installed (zam-plugins): " + load_error).c_str());
  const Ovrin::hosting::ClassInfo* info = module->find_class();
  if (info == nullptr) return state.SkipWithError("cannot be measured: no audio effect class");
  const auto frames = static_cast<std::uint32_t>(state.range(0));
  std::unique_ptr<Ovrin::hosting::HostedPlugin> plugin;
  try {
    plugin = std::make_unique<Ovrin::hosting::HostedPlugin>(*module, info->cid);
    Ovrin::hosting::ProcessConfig config;
    config.sample_rate = kRate;
    config.max_block = static_cast<vst3::int32>(frames);
    config.sample_size = vst3::kSample32;
    plugin->start(config);
  } catch (const std::exception& e) {
    return state.SkipWithError((std::string("cannot be measured: ") + e.what()).c_str());
  }
  // ZamComp's family ignores changes delivered by a call without audio: these
  // go with the first warm-up block.
  for (const auto& [title, plain] : {std::pair{"Threshold", kThresholdDb}, {"Ratio", kRatio}}) {
    const std::optional<vst3::ParamID> id = parameter_id(*plugin, title);
    if (!id)
      return state.SkipWithError(
          (std::string("cannot be measured: no parameter titled ") + title).c_str());
    const double normalized = plugin->to_normalized(*id, plain);
    plugin->set_normalized(*id, normalized);
    plugin->input_changes().add(*id, 0, normalized);
  }
  std::vector<float> left(frames), right(frames);
  float* outs[] = {left.data(), right.data()};
  bool failed = false;
  timed_blocks(state, frames, [&](const Stereo& input) {
    failed |= plugin->process(std::span<const float* const>(input), std::span<float* const>(outs),
                              static_cast<vst3::int32>(frames)) != vst3::kResultOk;
    return Stereo{left.data(), right.data()};
  });
  if (failed) state.SkipWithError("cannot be measured: process() failed");
}

}  // namespace

int main(int argc, char** argv) {
  // Real time throughout: instances may start threads of their own.
  for (const Lv2Peer& peer : lv2_peers())
    benchmark::RegisterBenchmark(peer.name, lv2, peer)->Arg(64)->Arg(256)->UseRealTime();
  benchmark::RegisterBenchmark("zamcompx2_vst3", zamcompx2_vst3)->Arg(64)->Arg(256)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
