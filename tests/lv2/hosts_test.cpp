// The LV2 bundle in Debian's LV2 programs: lv2ls and lv2info list it with its
// ports, presets and UI; lv2_validate checks its Turtle against the LV2
// schemas; lv2apply renders a file through it, and the result equals our VST 3
// module's render of the same input and settings sample for sample; the
// console jalv runs it without a window for the UI.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "XServer.h"

namespace {

std::string lv2_path() { return std::string(OVRIN_LV2_PATH) + ":/usr/lib/lv2"; }

bool have(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs a shell command with LV2_PATH on the build tree; stdout and stderr.
Outcome run(const std::string& command) {
  const std::string line = "LV2_PATH='" + lv2_path() + "' " + command + " 2>&1";
  Outcome result;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.status = ::pclose(pipe);
  return result;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<float> read_samples(const std::string& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<std::size_t>(got * info.channels));
  return samples;
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/ovrin-lv2-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Lv2Hosts, ListedWithPortsPresetsAndUi) {
  if (!have("lv2ls") || !have("lv2info")) GTEST_SKIP() << "lilv-utils not installed";
  const Outcome list = run("lv2ls");
  EXPECT_TRUE(contains(list.output, OVRIN_PLUGIN_URI)) << list.output;
  const Outcome info = run(std::string("lv2info ") + OVRIN_PLUGIN_URI);
  ASSERT_EQ(info.status, 0) << info.output;
  for (const char* part :
       {"Name:              OvrinColoredCompressor", "Class:             Compressor Plugin",
        "Author:            Velmor", "Serial Compression", "Parallel Compression",
        "http://lv2plug.in/ns/extensions/ui#X11UI", "http://lv2plug.in/ns/ext/state#interface",
        "Symbol:      makeup_gain", "Designation: http://lv2plug.in/ns/lv2core#enabled",
        "Port 13:", "Symbol:      gain_reduction"})
    EXPECT_TRUE(contains(info.output, part)) << part << "\n" << info.output;
  EXPECT_FALSE(contains(info.output, "Port 15:"));
}

TEST(Lv2Hosts, TurtleValidatesAgainstTheLv2Schemas) {
  if (!have("lv2_validate")) GTEST_SKIP() << "lv2_validate (lv2-dev) not installed";
  // Both variants' bundles.
  for (const std::string& bundle :
       {std::string(OVRIN_LV2_BUNDLE_DIR) + "/OvrinColoredCompressor",
        std::string(OVRIN_STEREO_LV2_BUNDLE_DIR) + "/OvrinColoredCompressorStereo"}) {
    const std::string folder = bundle.substr(0, bundle.rfind('/'));
    const Outcome check = run("lv2_validate '" + folder + "/manifest.ttl' '" + bundle + ".ttl' '" +
                              folder + "/presets.ttl'");
    EXPECT_TRUE(contains(check.output, "Found 0 errors")) << check.output;
  }
}

// The console host asked to show the UI (-s) gives no parent window. The UI
// offers no way to show itself without one, so the host runs with its own
// controls instead of instantiating a UI that must refuse. The host needs an
// audio system: a dummy JACK server of this test's own, on a private display.
TEST(Lv2Hosts, ConsoleHostAskedForTheUiRunsWithoutAParentWindow) {
#if OVRIN_SANITIZED
  GTEST_SKIP() << "Debian's programs cannot load a sanitizer build of the module";
#endif
  if (!have("jalv") || !have("jackd") || !have("jack_wait"))
    GTEST_SKIP() << "jalv or jackd2 not installed";
  const OvrinTest::XServer display;
  if (!display.running()) GTEST_SKIP() << "no Xvfb";
  const std::string server = "ovrin-test-" + std::to_string(::getpid());
  const Outcome session =
      run("sh -c 'export JACK_DEFAULT_SERVER=" + server +
          " JACK_NO_AUDIO_RESERVATION=1; jackd -n " + server +
          " -d dummy -r 48000 -p 256 >/dev/null 2>&1 & jack=$!; "
          "if jack_wait -w -t 10 >/dev/null; then (sleep 1; echo) | timeout 30 jalv -s " +
          OVRIN_PLUGIN_URI +
          "; status=$?; else status=77; fi; kill $jack; wait $jack; "
          "exit $status'");
  ASSERT_TRUE(WIFEXITED(session.status)) << session.output;
  if (WEXITSTATUS(session.status) == 77) GTEST_SKIP() << "the JACK server did not start";
  EXPECT_EQ(WEXITSTATUS(session.status), 0) << session.output;
  EXPECT_TRUE(contains(session.output, "makeup_gain = ")) << session.output;
}

struct Setting {
  const char* name;
  const char* symbol;
  const char* value;
};

// Values a 32-bit control port carries exactly and that the VST 3 host's
// normalised form gives back exactly, so both renders see the same settings.
const std::vector<Setting> kEverySetting = {
    {"Power", "power", "25"},
    {"Attack", "attack", "25.75"},
    {"Release", "release", "7.1875"},
    {"Threshold", "threshold", "-20"},
    {"Slope", "slope", "26.125"},
    {"Softness", "softness", "-3"},
    {"Color", "color", "0.25"},
    {"Quality", "quality", "0.2"},
    {"Makeup Gain", "makeup_gain", "10"},
    {"Dry/Wet", "dry_wet", "0.75"},
};

// The three formats render the same samples: lv2apply free-wheeling, and
// ovrin-host (offline) through the VST 3 bundle and, where built, the CLAP module.
TEST(Lv2Hosts, Lv2applyRenderEqualsTheVst3AndClapRenders) {
#if OVRIN_SANITIZED
  GTEST_SKIP() << "Debian's programs cannot load a sanitizer build of the module";
#endif
  if (!have("lv2apply")) GTEST_SKIP() << "lv2apply (lilv-utils) not installed";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string input = dir.path() + "/in.wav";
  {
    // Three seconds of decaying bursts over a quiet tone: attack, release and
    // the knee all get work.
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> samples(3 * 44100);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      const double burst = std::exp(-12.0 * std::fmod(t, 0.375));
      samples[i] = static_cast<float>(0.9 * burst * std::sin(2 * M_PI * 110.0 * t) +
                                      0.05 * std::sin(2 * M_PI * 997.0 * t));
    }
    ASSERT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(file);
  }
  SF_INFO in_info{};
  const auto original = read_samples(input, in_info);

  // Every setting given; and only a threshold the signal crosses, so that all
  // other settings are where a new instance of each format starts.
  const std::vector<Setting> threshold_only = {{"Threshold", "threshold", "-20"}};
  for (const auto* settings : {&kEverySetting, &threshold_only}) {
    SCOPED_TRACE(settings->size() == 1 ? "threshold only" : "every setting");
    const std::string host = std::string("'") + OVRIN_HOST_PROGRAM + "' render --quiet --plugin '";
    const std::string format = "' --precision 32 --sample-format float";
    std::string vst3 = host + OVRIN_BUNDLE_DIR + format;
#ifdef OVRIN_CLAP_MODULE
    std::string clap = host + OVRIN_CLAP_MODULE + format;
#endif
    // Free-wheeling: LV2's offline mode, in which the plug-in waits for its
    // curve table as the VST 3 layer does offline.
    std::string lv2 = std::string("lv2apply -c free_wheeling 1");
    for (const Setting& s : *settings) {
      vst3 += std::string(" --set '") + s.name + "=" + s.value + "'";
#ifdef OVRIN_CLAP_MODULE
      clap += std::string(" --set '") + s.name + "=" + s.value + "'";
#endif
      lv2 += std::string(" -c ") + s.symbol + " " + s.value;
    }
    const Outcome a = run(vst3 + " '" + input + "' '" + dir.path() + "/vst3.wav'");
    ASSERT_EQ(a.status, 0) << a.output;
    const Outcome b =
        run(lv2 + " -i '" + input + "' -o '" + dir.path() + "/lv2.wav' " + OVRIN_PLUGIN_URI);
    ASSERT_EQ(b.status, 0) << b.output;

    SF_INFO vst3_info{};
    SF_INFO lv2_info{};
    const auto from_vst3 = read_samples(dir.path() + "/vst3.wav", vst3_info);
    const auto from_lv2 = read_samples(dir.path() + "/lv2.wav", lv2_info);
    ASSERT_EQ(from_vst3.size(), original.size());
    ASSERT_EQ(from_lv2.size(), original.size());
    EXPECT_EQ(lv2_info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_NE(from_lv2, original);  // it did compress
    std::size_t differing = 0;
    std::size_t first = 0;
    float largest = 0.0f;
    for (std::size_t i = 0; i < original.size(); ++i) {
      if (from_vst3[i] == from_lv2[i]) continue;
      if (differing++ == 0) first = i;
      largest = std::max(largest, std::fabs(from_vst3[i] - from_lv2[i]));
    }
    EXPECT_EQ(differing, 0u) << "first at frame " << first << ", largest difference " << largest;
#ifdef OVRIN_CLAP_MODULE
    const Outcome c = run(clap + " '" + input + "' '" + dir.path() + "/clap.wav'");
    ASSERT_EQ(c.status, 0) << c.output;
    SF_INFO clap_info{};
    EXPECT_EQ(read_samples(dir.path() + "/clap.wav", clap_info), from_vst3);
#endif
  }
}

}  // namespace
