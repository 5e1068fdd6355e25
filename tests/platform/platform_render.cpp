// Renders a fixed set of scenarios through a built module, the way a host
// does, so that the module of one platform can be held against another's:
//
//   platform_render render BUNDLE OUT_DIR
//       writes OUT_DIR/<scenario>.f64 (the output, raw little-endian doubles,
//       one channel after the other; 32-bit output widened exactly) and
//       OUT_DIR/<scenario>.state (the record the instance saves afterwards)
//   platform_render compare BUNDLE REFERENCE_DIR
//       renders with BUNDLE and holds the result against REFERENCE_DIR: the
//       records must be byte-identical, the audio equal within kTolerance
//
// The last line says "platform_render: ok" only when everything passed: a
// crash under an emulator cannot pass for success.
//
// Input and settings use no maths library: the input is integer noise under
// piecewise-linear envelopes, the automation values are sums of exact
// fractions. So both platforms feed in the same bits, and any difference in
// the output is the module's own.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"

namespace {

namespace fs = std::filesystem;
using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::Module;
using Ovrin::hosting::ProcessConfig;

// The C libraries' exp, log10 and pow may round differently in the last bit,
// and the gain computer and the envelope carry such a difference on from
// sample to sample. A relative difference of 1e-12 of full scale (-240 dB) is
// ten thousand times below what a 24-bit output can resolve; for 32-bit
// output, where the last rounding to float may go either way, one step of the
// float's resolution at the sample's size.
constexpr double kTolerance64 = 1e-12;
constexpr double kFloatStep = 1.0 / (1 << 23);

constexpr vst3::ParamID kPresetId = 0x70727374;  // "prst"
constexpr double kRate = 48000.0;
constexpr int kFrames = 96000;
constexpr std::int32_t kMaxBlock = 512;

// Noise from a linear congruential generator, in [-1, 1), under a loud and a
// quiet burst, so that the compressor attacks, holds and releases.
std::vector<double> input_signal() {
  std::vector<double> x(kFrames);
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < kFrames; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double noise =
        static_cast<double>(static_cast<std::int64_t>(state >> 11) - (std::int64_t{1} << 52)) /
        static_cast<double>(std::int64_t{1} << 52);
    const int phase = i % 24000;
    double level = phase < 12000 ? 0.9 : 0.05;
    if (phase < 480) level = 0.9 * phase / 480.0;  // 10 ms rise
    x[static_cast<std::size_t>(i)] = noise * level;
  }
  return x;
}

// A hand-made record: ten plain values, then the bypass flag, little-endian.
std::vector<std::uint8_t> hand_made_record() {
  const double values[10] = {5.0, 2.5, 40.0, -24.0, 4.0, -1.5, 0.25, 0.05, 6.0, 0.75};
  std::vector<std::uint8_t> bytes;
  for (double v : values) {
    const auto word = std::bit_cast<std::uint64_t>(v);
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
  }
  for (int b = 0; b < 4; ++b) bytes.push_back(0);  // not bypassed
  return bytes;
}

enum class Setup { kSerialPreset, kParallelPreset, kHandMadeState, kCurveAutomation };

struct Scenario {
  const char* name;
  Setup setup;
  std::int32_t sample_size;
  std::int32_t block;  // frames per block; 0: a changing size
};

constexpr Scenario kScenarios[] = {
    {"serial-preset-64", Setup::kSerialPreset, vst3::kSample64, 256},
    {"parallel-preset-64", Setup::kParallelPreset, vst3::kSample64, 256},
    {"hand-made-state-64", Setup::kHandMadeState, vst3::kSample64, 64},
    {"hand-made-state-32", Setup::kHandMadeState, vst3::kSample32, 64},
    {"curve-automation-64", Setup::kCurveAutomation, vst3::kSample64, 0},
    {"curve-automation-32", Setup::kCurveAutomation, vst3::kSample32, 0},
};

// Threshold, Slope, Softness, Color and Quality move every block, on ramps of
// exact fractions in [0, 1].
void automate_curve(HostedPlugin& p, int block) {
  for (vst3::ParamID id = 3; id <= 7; ++id) {
    const int period = 37 + 11 * static_cast<int>(id);
    const int step = (block + 5 * static_cast<int>(id)) % (2 * period);
    const double ramp = step < period ? step : 2 * period - step;
    p.input_changes().add(id, 0, ramp / period);
  }
}

struct Render {
  std::vector<double> audio;
  std::vector<std::uint8_t> record;
};

// A stereo module gets the input on the left and, on the right, the input
// from further on at half the level (halving is exact), so that each channel
// drives the linked detector in turn.
template <typename Sample>
void run_blocks(HostedPlugin& p, const Scenario& s, const std::vector<double>& x,
                std::vector<double>& y) {
  const auto channels = static_cast<std::size_t>(std::clamp(p.channels(vst3::kInput, 0), 1, 2));
  std::vector<std::vector<Sample>> in(channels, std::vector<Sample>(kMaxBlock)),
      out(channels, std::vector<Sample>(kMaxBlock));
  const Sample* ins[] = {in[0].data(), in[channels - 1].data()};
  Sample* outs[] = {out[0].data(), out[channels - 1].data()};
  int block = 0;
  for (int start = 0; start < kFrames; ++block) {
    const std::int32_t wanted = s.block > 0 ? s.block : 1 + (block * 97) % kMaxBlock;
    const std::int32_t frames = std::min<std::int32_t>(wanted, kFrames - start);
    for (std::int32_t i = 0; i < frames; ++i) {
      const auto at = static_cast<std::size_t>(start + i);
      in[0][static_cast<std::size_t>(i)] = static_cast<Sample>(x[at]);
      if (channels > 1)
        in[1][static_cast<std::size_t>(i)] = static_cast<Sample>(0.5 * x[(at + 4321) % x.size()]);
    }
    if (s.setup == Setup::kCurveAutomation) automate_curve(p, block);
    if (s.setup == Setup::kParallelPreset && block == 0) p.input_changes().add(kPresetId, 0, 1.0);
    if (p.process(std::span<const Sample* const>(ins, channels),
                  std::span<Sample* const>(outs, channels), frames) != vst3::kResultOk)
      throw std::runtime_error(std::string(s.name) + ": process failed");
    for (std::size_t c = 0; c < channels; ++c)
      for (std::int32_t i = 0; i < frames; ++i)
        y[c * static_cast<std::size_t>(kFrames) + static_cast<std::size_t>(start + i)] =
            static_cast<double>(out[c][static_cast<std::size_t>(i)]);
    start += frames;
  }
}

Render render(Module& module, const Scenario& s, const std::vector<double>& x) {
  const Ovrin::hosting::ClassInfo* cls = module.find_class();
  if (cls == nullptr) throw std::runtime_error("the module has no audio effect class");
  HostedPlugin p(module, cls->cid);
  if (s.setup == Setup::kHandMadeState &&
      p.set_controller_state(hand_made_record()) != vst3::kResultOk)
    throw std::runtime_error(std::string(s.name) + ": the record was refused");
  ProcessConfig config;
  config.sample_rate = kRate;
  config.max_block = kMaxBlock;
  config.sample_size = s.sample_size;
  // Offline: the module gives the same samples on every run.
  config.process_mode = vst3::kOffline;
  p.start(config);
  Render r;
  r.audio.resize(static_cast<std::size_t>(kFrames) *
                 static_cast<std::size_t>(std::clamp(p.channels(vst3::kInput, 0), 1, 2)));
  if (s.sample_size == vst3::kSample64)
    run_blocks<double>(p, s, x, r.audio);
  else
    run_blocks<float>(p, s, x, r.audio);
  p.stop();
  if (p.get_controller_state(r.record) != vst3::kResultOk)
    throw std::runtime_error(std::string(s.name) + ": no record saved");
  // Every value of the hand-made record lies inside its range: the host gets
  // back exactly what it gave (the stereo plug-in, which takes the mono
  // record, saves its own kind).
  if (s.setup == Setup::kHandMadeState && r.record.size() == hand_made_record().size() &&
      r.record != hand_made_record())
    throw std::runtime_error(std::string(s.name) +
                             ": the saved record differs from the loaded one");
  return r;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_file(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Raw little-endian doubles (both targets are little-endian x86_64).
std::vector<double> read_audio(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  std::vector<double> audio(bytes.size() / sizeof(double));
  std::memcpy(audio.data(), bytes.data(), audio.size() * sizeof(double));
  return audio;
}

// Compares one scenario; prints a line and answers whether it passed.
bool compare(const Scenario& s, const Render& ours, const fs::path& reference_dir) {
  const std::vector<double> theirs = read_audio(reference_dir / (std::string(s.name) + ".f64"));
  const std::vector<std::uint8_t> record =
      read_file(reference_dir / (std::string(s.name) + ".state"));
  bool ok = record == ours.record && !record.empty() && theirs.size() == ours.audio.size();
  double worst = 0.0;
  std::size_t differing = 0, failing = 0;
  for (std::size_t i = 0; i < std::min(theirs.size(), ours.audio.size()); ++i) {
    const double a = ours.audio[i], b = theirs[i];
    const double diff = std::fabs(a - b);
    const double allowed = s.sample_size == vst3::kSample64
                               ? kTolerance64
                               : kFloatStep * std::max({std::fabs(a), std::fabs(b), 1.0 / 1024});
    if (diff != 0.0 || std::isnan(a) != std::isnan(b)) ++differing;
    if (!(diff <= allowed)) ++failing;
    worst = std::max(worst, diff);
  }
  ok = ok && failing == 0;
  std::printf(
      "%-20s %s  record %s  samples differing %zu of %zu, over the tolerance %zu, "
      "largest difference %.3g\n",
      s.name, ok ? "ok  " : "FAIL", record == ours.record ? "identical" : "DIFFERENT", differing,
      ours.audio.size(), failing, worst);
  return ok;
}

int run(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "render") != 0 && std::strcmp(argv[1], "compare") != 0)) {
    std::fprintf(stderr, "usage: platform_render render|compare BUNDLE DIR\n");
    return 2;
  }
  const bool rendering = std::strcmp(argv[1], "render") == 0;
  const fs::path dir = argv[3];
  Module module(argv[2]);
  const std::vector<double> x = input_signal();
  if (rendering) fs::create_directories(dir);
  if (!rendering)
    std::printf("tolerance: %.0e for 64-bit output, one float step (2^-23 relative) for 32-bit\n",
                kTolerance64);
  bool ok = true;
  for (const Scenario& s : kScenarios) {
    const Render r = render(module, s, x);
    if (rendering) {
      write_file(dir / (std::string(s.name) + ".f64"), r.audio.data(),
                 r.audio.size() * sizeof(double));
      write_file(dir / (std::string(s.name) + ".state"), r.record.data(), r.record.size());
      std::printf("%-20s rendered\n", s.name);
    } else {
      ok = compare(s, r, dir) && ok;
    }
  }
  std::printf("platform_render: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "platform_render: %s\n", e.what());
    std::printf("platform_render: FAILED\n");
    return 1;
  }
}
