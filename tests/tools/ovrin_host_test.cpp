// ovrin-host run as a program: what it renders equals the compressor graph
// driven directly with the same settings, its settings, presets, state files,
// automation and multi-channel files do what its help says, and bad input ends
// with a message, an exit code and no file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/CompressorGraph.h"
#include "support/Version.h"

#if defined(__SANITIZE_THREAD__)
// GCC announces the thread sanitizer with a macro of its own, Clang through __has_feature. The
// Clang question stands in a nested #if because a preprocessor that does not know __has_feature
// could not parse the call, even behind a defined() test on the same line.
#define OVRIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVRIN_THREAD_SANITIZER 1
#endif
#endif

namespace fs = std::filesystem;

namespace {
// Written into the test files and handed to the reference graph alike. The two must agree, since
// the exact comparisons depend on the graph running at the rate the host reads from the file.
constexpr int kRate = 48000;

// What one run of the host left behind. The code stays -1 when the shell did not exit normally, so
// it can never be mistaken for one of the exit codes the tests expect.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// Reads in binary, since state records, audio and images hold arbitrary bytes. A file that cannot
// be opened gives an empty string rather than an error, so the tests check the exit code of a run
// before they compare what it wrote.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes one shell word of any argument. Inside single quotes the shell treats nothing specially
// but the quote itself, so each quote closes the string, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'.
std::string shell_quote(const std::string& arg) {
  std::string q(1, '\'');
  for (char c : arg) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

// Gives each test a folder of its own and runs the host from the shell. Tests name their files
// through file(), run through host() or render(), and inspect exit code, both output streams and
// the files in the folder afterwards.
class HostTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test programs that run side by side out of each
    // other's folders. A folder left by an earlier process with the same id is cleared first,
    // because several tests check that no stray file exists.
    dir_ =
        fs::temp_directory_path() / ("ovrin-host-test-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // Quotes every argument, sends both streams to files in the test's folder, waits for the shell
  // and reads the files back. Input comes from /dev/null, so the program cannot wait for a
  // terminal. As the two file names are fixed, two calls within one test must not overlap.
  Outcome host(const std::vector<std::string>& args) const {
    std::string command = shell_quote(OVRIN_HOST);
    for (const auto& a : args) command.append(" ").append(shell_quote(a));
    command.append(" >").append(shell_quote(file("stdout").string()));
    command.append(" 2>").append(shell_quote(file("stderr").string())).append(" </dev/null");
    Outcome run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked before it
    // means anything.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(file("stdout"));
    run.err = slurp(file("stderr"));
    // Removed before returning, so that the folder holds just what the test and the host put
    // there.
    fs::remove(file("stdout"));
    fs::remove(file("stderr"));
    return run;
  }

  // render INPUT OUTPUT through our bundle, with `args` after.
  Outcome render(const fs::path& in, const fs::path& out, std::vector<std::string> args) const {
    // Always passes --quiet and the mono VST 3 bundle. A test that reads the summary on standard
    // output, or wants another module, builds its arguments itself and calls host().
    std::vector<std::string> all = {"render",   in.string(),      out.string(),
                                    "--plugin", OVRIN_BUNDLE_DIR, "--quiet"};
    all.insert(all.end(), args.begin(), args.end());
    return host(all);
  }

  // Temporary files left in the test's folder, or in `folder`.
  std::vector<std::string> leftovers(const fs::path& folder = {}) const {
    // Looks at the direct entries of one folder, not below it, and takes any name containing
    // ".part-" for a temporary file of the host. If the host's naming changes, this text must
    // change with it, or the checks for an empty list would pass without testing anything.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir_ : folder))
      if (entry.path().filename().string().find(".part-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// A drum-like test signal: decaying noise bursts over a quiet bed.
std::vector<double> test_signal(std::size_t frames, unsigned seed) {
  // The same seed gives the same samples. The noise is scaled by 0.31 at the start of each burst,
  // by about 0.12 after 500 frames and by about 0.011 at the end of its 3000 frames, which makes
  // 16 bursts a second at 48 kHz. The clamp to 0.99 keeps the input below full scale, so clipping
  // seen in an output comes from the processing.
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> x(frames);
  for (std::size_t i = 0; i < frames; ++i)
    x[i] =
        std::clamp(gauss(random) * (0.01 + 0.3 * std::exp(-static_cast<double>(i % 3000) / 500.0)),
                   -0.99, 0.99);
  return x;
}

// Interleaved channels, written as `subformat` WAV.
void write_wav(const fs::path& path, const std::vector<std::vector<double>>& channels,
               int subformat) {
  // Needs at least one channel, and all of the same length, because the first one sets the number
  // of frames. A failed ASSERT leaves this helper but not the calling test.
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | subformat;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<double> interleaved;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& c : channels) interleaved.push_back(c[i]);
  // Counts frames, not samples: two channels of 30000 samples are 30000 here, although the buffer
  // holds 60000.
  sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(channels[0].size()));
  sf_close(f);
}

// Takes the complete libsndfile format, container and sample type together, so that tests can make
// AIFF, FLAC, Wave64 and CAF files, and any sample rate.
void write_mono(const fs::path& path, const std::vector<double>& samples, int format,
                int rate = kRate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_writef_double(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
}

// Returns one vector per channel, or none at all if the file does not open. Samples are dealt out
// by index modulo the channel count: in a stereo file sample 5 is the third one of channel 1.
// Integer formats arrive scaled to the range -1 to 1.
std::vector<std::vector<double>> read_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<double> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(f, interleaved.data(), info.frames);
  sf_close(f);
  std::vector<std::vector<double>> channels(static_cast<std::size_t>(info.channels));
  for (std::size_t i = 0; i < interleaved.size(); ++i)
    channels[i % channels.size()].push_back(interleaved[i]);
  return channels;
}

// The 84-byte state record: ten plain values and the bypass flag.
struct StateRecord {
  // The record is copied in two parts, 80 bytes of values and 4 of flag, and not as one struct:
  // the alignment of the doubles pads the struct beyond the 84 bytes that the file has.
  std::array<double, Ovrin::kParameterCount> values{};
  std::int32_t bypass = 0;
};

// A record of the wrong length is reported as a failure and comes back as all zeros, since an
// ASSERT cannot be used in a function that returns a value. Numbers are taken in the machine's own
// byte order.
StateRecord read_state(const fs::path& path) {
  const std::string bytes = slurp(path);
  StateRecord r;
  EXPECT_EQ(bytes.size(), 84u);
  if (bytes.size() != 84) return r;
  std::memcpy(r.values.data(), bytes.data(), 80);
  std::memcpy(&r.bypass, bytes.data() + 80, 4);
  return r;
}

// The counterpart of read_state, field by field so that no padding gets into the file. It lets a
// test feed the host values that it never saved itself.
void write_state(const fs::path& path, const StateRecord& r) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(r.values.data()), 80);
  out.write(reinterpret_cast<const char*>(&r.bypass), 4);
}

// "Serial Compression" as the module applies it when it starts.
constexpr std::array<double, Ovrin::kParameterCount> kSerial = {10, 10, 10, 0, 2, 0, 0, 0.01, 0, 1};

// Brings a new graph to the given settings in the order the comparisons rely on: the rate with the
// first three values, then each parameter by its index, and the table last, so that it is made for
// the settings just applied and is there for the first sample.
void configure(Ovrin::CompressorGraph& graph, const std::array<double, Ovrin::kParameterCount>& v) {
  graph.set_rate(kRate, v[0], v[1], v[2]);
  for (std::int32_t i = 0; i < Ovrin::kParameterCount; ++i)
    graph.apply(i, v[static_cast<std::size_t>(i)], kRate);
  graph.gain_compressor_filter.make_table_ready();
}

// The expected result for settings that do not change. Each call starts from a new graph, so
// nothing carries over from earlier audio. It processes the whole input in one call while the host
// works in blocks, so an exact match also shows that the block size leaves the samples alone.
std::vector<double> graph_output(const std::array<double, Ovrin::kParameterCount>& settings,
                                 const std::vector<double>& in) {
  Ovrin::CompressorGraph graph;
  configure(graph, settings);
  std::vector<double> out(in.size());
  graph.process(in.data(), out.data(), static_cast<std::int64_t>(in.size()));
  return out;
}

// Compares exactly, without a tolerance. Different lengths count as the longer length, which is
// never 0, so a truncated render cannot pass as equal. A NaN differs from everything, itself
// included, and is counted.
std::size_t mismatches(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// Rounds every sample to the nearest float but keeps it in a double. Such a signal survives a
// float file unchanged, which exact comparisons with float files need.
std::vector<double> as_float(std::vector<double> x) {
  for (double& v : x) v = static_cast<float>(v);
  return x;
}

// A FIFO or a listening socket made at `path`, and what is written into it,
// collected on a thread of its own; finish() returns it once the writer is
// gone, also when none ever came.
class StreamCatcher {
 public:
  // Sets up the receiving end before the host starts. Opened without blocking, the FIFO does not
  // wait here for a writer, and a writer that opens it later finds a reader present.
  StreamCatcher(const fs::path& path, bool socket) {
    if (socket) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(fd_, 1) != 0)
        ADD_FAILURE() << "no socket at " << path << ": " << std::strerror(errno);
    } else {
      if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "no FIFO at " << path;
      fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    }
    // Started last, because the thread reads fd_ without a lock and the descriptor has to be in
    // place by then.
    thread_ = std::thread([this, socket] { collect(socket); });
  }
  // A std::thread that is still joinable when destroyed ends the program, so this joins it even if
  // the test left early.
  ~StreamCatcher() { finish(); }

  // May be called again, as the destructor does: the second call finds no thread to join and no
  // descriptor to close, and returns the same data. The text is read after the join, so it needs
  // no lock.
  std::string finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return data_;
  }

 private:
  void collect(bool socket) {
    // The descriptor to read from. A FIFO is read through fd_ itself; for a socket there is none
    // until a writer has connected, and until then the loop polls the listening socket.
    int from = socket ? -1 : fd_;
    for (;;) {
      pollfd p{from >= 0 ? from : fd_, POLLIN, 0};
      // Wakes every 50 ms to look at stop_, and looks at it only when nothing was waiting. Bytes
      // already in the pipe are therefore collected even if finish() has been called, and a writer
      // that never comes does not hang the test.
      if (::poll(&p, 1, 50) <= 0) {
        if (stop_) break;
        continue;
      }
      if (from < 0) {  // a writer connects
        // The next round polls the accepted connection instead of the listening socket. A failed
        // accept leaves -1, and the loop goes on waiting for a connection.
        from = ::accept4(fd_, nullptr, nullptr, 0);
        continue;
      }
      char buffer[65536];
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n > 0) data_.append(buffer, static_cast<std::size_t>(n));
      // A read of 0 bytes marks the end of the stream. A failed read returns a negative number,
      // adds nothing and is tried again in the next round.
      if (n == 0) break;  // the writer closed its end
    }
    // Only the accepted connection is closed here. The FIFO or listening socket in fd_ belongs to
    // finish(), and closing it twice could hit a descriptor opened elsewhere in the meantime.
    if (socket && from >= 0) ::close(from);
  }

  // The main thread changes this only before the collector starts and after it was joined. While
  // both run, stop_ is the one member they share, hence atomic; data_ belongs to the collector
  // until then.
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::string data_;
  std::thread thread_;
};
}  // namespace

// ---- What comes out ----

struct EqualCase {
  const char* name;
  std::vector<std::string> args;
  bool thirty_two = false;  // float files and 32-bit processing
};

// Each render also saves the state it used, and the graph is driven with those saved values
// instead of the ones typed. That way the test needs no copy of the host's conversions for presets
// and normalised values; the checks after the loop show separately that settings arrive as given.
TEST_F(HostTest, RenderEqualsTheGraphDrivenWithTheSavedSettings) {
  StateRecord crafted;
  // Every value differs from the one in kSerial at the same index, so a parameter that failed to
  // load would show when the record is saved again.
  crafted.values = {5, 3, 40, -15, 3, -1, 0.1, 0.05, 2, 0.8};
  write_state(file("crafted.state"), crafted);
  const EqualCase cases[] = {
      {"plain values", {"--set", "Threshold=-20", "--set", "Makeup Gain=3"}},
      {"preset then values",
       {"--preset", "parallel compression", "--set", "Threshold=-25", "--set", "Slope=4"}},
      {"normalised values and curve",
       {"--set-normalized", "Attack=0.3", "--set", "Softness=-1.5", "--set", "Color=0.2", "--set",
        "Quality=0.05", "--set", "Threshold=-30"}},
      {"state file", {"--load-state", file("crafted.state").string()}},
      {"32-bit, odd block",
       {"--set", "Threshold=-30", "--block", "100", "--precision", "32"},
       true},
  };
  const auto signal = test_signal(kRate, 7);
  for (const EqualCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The 32-bit case gets an input that is already rounded to float, so the file holds exactly
    // the samples that the graph is given.
    const auto in = c.thirty_two ? as_float(signal) : signal;
    write_wav(file("in.wav"), {in}, c.thirty_two ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE);
    auto args = c.args;
    args.insert(args.end(), {"--save-state", file("saved.state").string()});
    const Outcome run = render(file("in.wav"), file("out.wav"), args);
    ASSERT_EQ(run.code, 0) << run.err;
    const StateRecord saved = read_state(file("saved.state"));
    auto expected = graph_output(saved.values, in);
    // The graph works in double from the float input, and its result is rounded once at the end.
    // An exact match therefore requires the 32-bit render to do its inner arithmetic the same way.
    if (c.thirty_two) expected = as_float(expected);
    const auto out = read_wav(file("out.wav"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(mismatches(out[0], expected), 0u);
    // Guards against settings that do nothing: if the render left the signal as it was, the
    // equality above would say little.
    EXPECT_NE(mismatches(out[0], in), 0u);
  }
  // The settings reached the plug-in as given (state, preset, plain and normalised).
  EXPECT_EQ(read_state(file("saved.state")).values[3], -30.0);
  ASSERT_EQ(render(file("in.wav"), file("out.wav"),
                   {"--load-state", file("crafted.state").string(), "--save-state",
                    file("again.state").string(), "--settle", "0"})
                .code,
            0);
  // Compares the whole records byte by byte, so the bypass flag is covered as well as the ten
  // values.
  EXPECT_EQ(slurp(file("again.state")), slurp(file("crafted.state")));
  // The name is written with capitals here and in lower case in the table above, so both spellings
  // have to find the preset.
  ASSERT_EQ(render(file("in.wav"), file("out.wav"),
                   {"--preset", "Parallel Compression", "--save-state", file("p.state").string(),
                    "--settle", "0"})
                .code,
            0);
  // The module starts with 1 at this index, as kSerial shows, so 0.5 can only have come from the
  // preset.
  EXPECT_EQ(read_state(file("p.state")).values[9], 0.5);
}

// 16-bit files are read and written as stored, with our own conversion; the
// samples must be those libsndfile's conversion gives, clipping included.
TEST_F(HostTest, SixteenBitOutputHoldsTheSamplesLibsndfileWouldWrite) {
  // For each container the graph's result is written a second time by libsndfile itself, and both
  // files are then read as 16-bit integers. Comparing integers shows a difference in rounding of a
  // single step, which a comparison with a tolerance would hide.
  struct Case {
    const char* name;
    int container;
    bool thirty_two;
  };
  const Case cases[] = {{"WAV, 64-bit processing", SF_FORMAT_WAV, false},
                        {"WAV, 32-bit processing", SF_FORMAT_WAV, true},
                        {"AIFF", SF_FORMAT_AIFF, false},
                        {"FLAC, libsndfile's own conversion", SF_FORMAT_FLAC, false}};
  write_wav(file("in.wav"), {test_signal(kRate, 21)}, SF_FORMAT_PCM_16);
  // Read back from the file instead of reusing the generated signal: storing it in 16 bits rounded
  // the samples, and the rounded ones are what the host gets.
  const auto in = read_wav(file("in.wav"))[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = file(c.container == SF_FORMAT_FLAC   ? "out.flac"
                                 : c.container == SF_FORMAT_AIFF ? "out.aiff"
                                                                 : "out.wav")
                                .string();
    // The makeup gain drives the loudest parts past full scale.
    const Outcome run = render(file("in.wav"), out,
                               {"--set", "Threshold=-20", "--set", "Makeup Gain=20", "--precision",
                                c.thirty_two ? "32" : "64", "--save-state", file("s").string()});
    ASSERT_EQ(run.code, 0) << run.err;
    auto expected = graph_output(read_state(file("s")).values, c.thirty_two ? as_float(in) : in);
    if (c.thirty_two) expected = as_float(expected);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = c.container | SF_FORMAT_PCM_16;
    SNDFILE* reference = sf_open(file("reference").c_str(), SFM_WRITE, &info);
    ASSERT_NE(reference, nullptr);
    // Must be set before writing. Without it libsndfile does not limit values beyond full scale
    // when it converts to integers, and the reference would be wrong at just the samples this test
    // is about.
    sf_command(reference, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (c.thirty_two) {
      // Written through the float call, so that libsndfile converts from the same type as the
      // 32-bit render. Going through double could take another path in its conversion.
      const std::vector<float> narrow(expected.begin(), expected.end());
      sf_writef_float(reference, narrow.data(), static_cast<sf_count_t>(narrow.size()));
    } else {
      sf_writef_double(reference, expected.data(), static_cast<sf_count_t>(expected.size()));
    }
    sf_close(reference);
    const auto shorts = [](const fs::path& path) {
      SF_INFO got{};
      SNDFILE* f = sf_open(path.c_str(), SFM_READ, &got);
      // A file that does not open gives no samples, which the length checks below turn into a
      // failure.
      std::vector<short> samples(f ? static_cast<std::size_t>(got.frames) : 0);
      if (f) sf_readf_short(f, samples.data(), got.frames);
      if (f) sf_close(f);
      return samples;
    };
    const auto written = shorts(out), wanted = shorts(file("reference"));
    ASSERT_EQ(written.size(), in.size());
    ASSERT_EQ(wanted.size(), in.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < written.size(); ++i) differ += written[i] != wanted[i];
    EXPECT_EQ(differ, 0u);
    // Makes sure the makeup gain really pushed samples past the top. Otherwise the test would pass
    // without ever reaching the clipping.
    EXPECT_GT(std::count(wanted.begin(), wanted.end(), short{32767}), 0) << "nothing clipped";
  }
}

// Integer formats end at full scale; what lay beyond is counted, in the
// summary and as a warning (also with --quiet). Float formats keep it.
TEST_F(HostTest, ClippedSamplesAreCountedAndReported) {
  // One output format, and whether it has a limit at full scale. The float case is the
  // counterexample: the same loud signal must be stored without a warning.
  struct Case {
    const char* name;
    const char* output;
    const char* sample_format;
    bool clips;
  };
  const Case cases[] = {{"16-bit WAV", "out.wav", "pcm16", true},
                        {"24-bit FLAC", "out.flac", "pcm24", true},
                        {"8-bit WAV", "out.wav", "u8", true},
                        {"float WAV", "out.wav", "float", false}};
  const auto in = test_signal(kRate, 21);
  write_wav(file("in.wav"), {in}, SF_FORMAT_DOUBLE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool quiet : {false, true}) {
      std::vector<std::string> args = {"render",
                                       file("in.wav").string(),
                                       file(c.output).string(),
                                       "--plugin",
                                       OVRIN_BUNDLE_DIR,
                                       "--set",
                                       "Threshold=-20",
                                       "--set",
                                       "Makeup Gain=20",
                                       "--sample-format",
                                       c.sample_format,
                                       "--save-state",
                                       file("s").string()};
      if (quiet) args.push_back("--quiet");
      const Outcome run = host(args);
      ASSERT_EQ(run.code, 0) << run.err;
      const auto expected = graph_output(read_state(file("s")).values, in);
      // The exact number that the host has to print, counted on the graph's output before any
      // conversion. A sample at exactly 1 is not beyond full scale and does not count.
      const auto beyond = std::count_if(expected.begin(), expected.end(),
                                        [](double x) { return std::fabs(x) > 1; });
      // A large count makes it unlikely that a wrong one matches by chance.
      ASSERT_GT(beyond, 100);
      const std::string count = std::to_string(beyond);
      // Nothing may appear on standard error at all here, not just no clipping warning.
      if (!c.clips) {
        EXPECT_EQ(run.out.find("clipped"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        continue;
      }
      EXPECT_NE(run.err.find("warning: " + count + " samples of " + file(c.output).string() +
                             " lay beyond full scale and were clipped"),
                std::string::npos)
          << run.err;
      // --quiet silences the summary on standard output but not the warning on standard error, so
      // this second place is checked only without it.
      if (!quiet) {
        EXPECT_NE(run.out.find("clipped " + count + " output samples beyond full scale"),
                  std::string::npos)
            << run.out;
      }
    }
  }
  EXPECT_NE(host({"render", "--help"}).out.find("samples beyond it are clipped"),
            std::string::npos);
}

// With a threshold this low an active compressor would change the signal clearly, so equal samples
// show the bypass at work. They also show that nothing is delayed or cut, as the comparison is
// exact and includes the length.
TEST_F(HostTest, BypassPassesTheInputThroughAndIsSaved) {
  const auto in = as_float(test_signal(20000, 3));
  write_wav(file("in.wav"), {in}, SF_FORMAT_FLOAT);
  const Outcome run =
      render(file("in.wav"), file("out.wav"),
             {"--set", "Threshold=-40", "--bypass", "--save-state", file("s").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(mismatches(read_wav(file("out.wav"))[0], in), 0u);
  EXPECT_EQ(read_state(file("s")).bypass, 1);
}

// Points land in the queue of the block they fall in; our plug-in takes the
// last point of each parameter at the start of that block. With
// --split-at-changes every point starts a block of its own (1000 and 1010 lie
// closer than a block). Points beyond the file never apply, however far.
TEST_F(HostTest, AutomationReachesThePluginInTheBlockOfEachPoint) {
  // A bare number means seconds, so 0.05 is frame 2400. The input has 24000 frames, so the last
  // four points lie past its end. 2s is frame 96000, and the other three do not even fit a 64-bit
  // frame number: 9.3e18 is just above its limit of about 9.22e18.
  std::ofstream(file("automation.txt")) << "# crossing the blocks of 256 frames\n"
                                           "255smp  Threshold=-10\n"
                                           "256smp  Threshold=-20\n"
                                           "1000smp Makeup Gain=10   # two points in one block\n"
                                           "1010smp Makeup Gain=20\n"
                                           "0.05    Threshold=-30\n"
                                           "2s      Threshold=-5     # after the end\n"
                                           "1e15       Threshold=-40 # far beyond any file\n"
                                           "9.3e18smp  Threshold=-40\n"
                                           "1e300ms    Threshold=-40\n";
  // The points that do fall within the file, with their times already converted to frames. They
  // must stay in ascending order, since the loops below walk through them once from front to back.
  struct Point {
    std::int64_t frame;
    std::int32_t index;
    double value;
  };
  const Point points[] = {{255, Ovrin::kThreshold, -10},
                          {256, Ovrin::kThreshold, -20},
                          {1000, Ovrin::kMakeupGain, 10},
                          {1010, Ovrin::kMakeupGain, 20},
                          {2400, Ovrin::kThreshold, -30}};
  const auto in = test_signal(kRate / 2, 11);
  write_wav(file("in.wav"), {in}, SF_FORMAT_DOUBLE);

  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split at changes" : "whole blocks");
    std::vector<std::string> args = {"--automation", file("automation.txt").string(), "--block",
                                     "256"};
    if (split) args.push_back("--split-at-changes");
    std::vector<std::string> all = {"render", file("in.wav").string(), file("out.wav").string(),
                                    "--plugin", OVRIN_BUNDLE_DIR};
    all.insert(all.end(), args.begin(), args.end());
    const Outcome run = host(all);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("4 automation points lie after the end"), std::string::npos) << run.err;

    Ovrin::CompressorGraph graph;
    configure(graph, kSerial);
    std::vector<double> expected(in.size());
    std::size_t next = 0;
    // Rebuilds the host's blocks. Whole blocks: frames 1000 and 1010 both lie in the block from
    // 768 to 1024, so both are applied at 768 and the second wins. Split: the blocks run 768 to
    // 1000, 1000 to 1010, then on from 1010 in steps of 256, not back on the old grid.
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(in.size());) {
      std::int64_t end = std::min<std::int64_t>(at + 256, static_cast<std::int64_t>(in.size()));
      if (split) {  // a block starts at every point, also when the last one started this block
        // Starts at the first point not yet applied and passes over those at or before this
        // block's start. In the block that starts at 255, the point at 255 is still pending, so it
        // is skipped here and the block ends at the next one, 256.
        std::size_t later = next;
        while (later < std::size(points) && points[later].frame <= at) ++later;
        if (later < std::size(points)) end = std::min(end, points[later].frame);
      }
      // Every point before the block's end takes effect before the block is processed. When
      // splitting, the end lies on the next point, so just the points at the block's start are
      // left to apply.
      for (; next < std::size(points) && points[next].frame < end; ++next)
        graph.apply(points[next].index, points[next].value, kRate);
      graph.process(in.data() + at, expected.data() + at, end - at);
      at = end;
    }
    EXPECT_EQ(mismatches(read_wav(file("out.wav"))[0], expected), 0u);
  }
}

// Automated Color: the gain curve is computed while it moves and read from a
// table once it was still for a while. A render waits for each such table, so
// thirty renders at once on a machine they load give the same samples, those of
// a graph that waits for its tables too.
TEST_F(HostTest, ThirtyRendersAtOnceGiveTheSameSamples) {
  constexpr int kRenders = 30;
  constexpr std::int64_t kBlock = 256;
  const auto in = test_signal(kRate / 2, 13);
  write_wav(file("in.wav"), {in}, SF_FORMAT_DOUBLE);
  struct Point {
    std::int64_t frame;
    std::int32_t index;
    double value;  // plain, exact after the round trip through the normalised value
  };
  // Ordered by frame, as the loop below needs. With blocks of 256, 3000 falls in the block from
  // 2816 and 3100 in the next one from 3072, so Color moves in two blocks in a row. 12345 and
  // 12400 share the block from 12288 and change both parameters at once.
  const Point points[] = {{0, Ovrin::kThreshold, -20},     {0, Ovrin::kColor, 0.25},
                          {3000, Ovrin::kColor, -0.25},    {3100, Ovrin::kColor, 0.5},
                          {9000, Ovrin::kColor, -0.5},     {12345, Ovrin::kColor, 0},
                          {12400, Ovrin::kThreshold, -30}, {18000, Ovrin::kColor, 0.25}};
  {
    // The braces close the file, and so write it out, before the first render opens it.
    std::ofstream automation(file("automation.txt"));
    for (const Point& p : points)
      automation << p.frame << "smp " << (p.index == Ovrin::kColor ? "Color" : "Threshold") << "="
                 << p.value << "\n";
  }
  std::vector<std::thread> renders;
  // Sized in advance, and each thread writes just its own element, so no lock is needed as long as
  // the vector does not grow. A code that is never set stays -1 and fails the check.
  std::vector<int> codes(kRenders, -1);
  for (int i = 0; i < kRenders; ++i)
    renders.emplace_back([&, i] {
      // Builds the command itself because host() sends output to two fixed file names, which
      // thirty runs at once would overwrite for each other.
      const std::string command =
          shell_quote(OVRIN_HOST) + " render " + shell_quote(file("in.wav").string()) + " " +
          shell_quote(file("out" + std::to_string(i) + ".wav").string()) + " --plugin " +
          shell_quote(OVRIN_BUNDLE_DIR) + " --quiet --block 256 --automation " +
          shell_quote(file("automation.txt").string()) + " </dev/null >/dev/null";
      const int status = std::system(command.c_str());
      codes[static_cast<std::size_t>(i)] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
  // All threads have to be done before their codes and files are read.
  for (auto& r : renders) r.join();

  Ovrin::CompressorGraph graph;
  configure(graph, kSerial);
  // Set before the first block. Without it, the sample at which the graph changes from the
  // computed curve to the table would depend on how busy the machine is, and the expected samples
  // would not be fixed.
  graph.gain_compressor_filter.set_waits_for_tables(true);
  std::vector<double> expected(in.size());
  std::size_t next = 0;
  // 24000 frames make 93 full blocks and a last one of 192 frames, which the std::min below limits
  // to what is left.
  for (std::int64_t at = 0; at < static_cast<std::int64_t>(in.size()); at += kBlock) {
    for (; next < std::size(points) && points[next].frame < at + kBlock; ++next)
      graph.apply(points[next].index, points[next].value, kRate);
    graph.process(in.data() + at, expected.data() + at,
                  std::min(kBlock, static_cast<std::int64_t>(in.size()) - at));
  }
  // Counts renders, not samples, so the message tells how many of the thirty went wrong.
  std::size_t differing = 0;
  for (int i = 0; i < kRenders; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(codes[static_cast<std::size_t>(i)], 0);
    differing += mismatches(read_wav(file("out" + std::to_string(i) + ".wav"))[0], expected) != 0;
  }
  EXPECT_EQ(differing, 0u) << "of " << kRenders << " renders";
}

// The two channels come from different seeds, so channels that were swapped, mixed or sent through
// one shared instance would not match their own reference.
TEST_F(HostTest, EachChannelGoesThroughItsOwnInstance) {
  const auto left = test_signal(30000, 1), right = test_signal(30000, 2);
  write_wav(file("stereo.wav"), {left, right}, SF_FORMAT_DOUBLE);
  const Outcome run =
      host({"render", file("stereo.wav").string(), file("out.wav").string(), "--plugin",
            OVRIN_BUNDLE_DIR, "--set", "Threshold=-25", "--save-state", file("s").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string said = "each goes through its own instance";
  const auto first = run.err.find(said);
  EXPECT_NE(first, std::string::npos) << run.err;
  // Looks for a second copy after the first. If there was no first, npos + 1 wraps to 0 and the
  // search finds nothing, so this adds no second failure.
  EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << "said more than once";
  const auto out = read_wav(file("out.wav"));
  ASSERT_EQ(out.size(), 2u);
  const auto settings = read_state(file("s")).values;
  EXPECT_EQ(mismatches(out[0], graph_output(settings, left)), 0u);
  EXPECT_EQ(mismatches(out[1], graph_output(settings, right)), 0u);
}

// The stereo variant takes a stereo file whole: equal channels give the mono
// plug-in's render on each; --sidechain keys it and switches "Sidechain" to
// External unless --set says otherwise; info lists the inactive side-chain
// bus; --meter records the plug-in's own meter, which measure reduction
// holds against the estimate from the files.
TEST_F(HostTest, TheStereoVariantTakesAStereoFileWholeWithASidechainAndItsMeter) {
  const auto signal = test_signal(30000, 3);
  // A constant key of 0.01 is -40 dB, well below the threshold of -25, so a detector that listens
  // to it has hardly anything to react to.
  const std::vector<double> quiet(signal.size(), 0.01);
  write_wav(file("mono.wav"), {signal}, SF_FORMAT_DOUBLE);
  write_wav(file("stereo.wav"), {signal, signal}, SF_FORMAT_DOUBLE);
  write_wav(file("quiet.wav"), {quiet, quiet}, SF_FORMAT_DOUBLE);
  const std::vector<std::string> settings = {"--set", "Threshold=-25"};
  // Hides the fixture's render() on purpose: this one takes the module as an argument and leaves
  // out --quiet, because the summary has to mention the meter.
  auto render = [&](const std::string& plugin, const std::string& in, const std::string& out,
                    std::vector<std::string> more) {
    std::vector<std::string> args = {"render", file(in).string(), file(out).string(), "--plugin",
                                     plugin};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), more.begin(), more.end());
    return host(args);
  };
  const Outcome mono = render(OVRIN_BUNDLE_DIR, "mono.wav", "mono-out.wav", {});
  ASSERT_EQ(mono.code, 0) << mono.err;
  const Outcome stereo = render(OVRIN_STEREO_BUNDLE_DIR, "stereo.wav", "stereo-out.wav",
                                {"--meter", file("meter.csv").string()});
  ASSERT_EQ(stereo.code, 0) << stereo.err;
  EXPECT_EQ(stereo.err.find("its own instance"), std::string::npos) << stereo.err;
  const auto expected = read_wav(file("mono-out.wav"));
  const auto out = read_wav(file("stereo-out.wav"));
  ASSERT_EQ(out.size(), 2u);
  // The stereo module is compared with the mono module's file rather than with the graph, so both
  // channels must equal a render that went through the same host.
  EXPECT_EQ(mismatches(out[0], expected[0]), 0u);
  EXPECT_EQ(mismatches(out[1], expected[0]), 0u);
  EXPECT_NE(stereo.out.find("on the plug-in's meter"), std::string::npos) << stereo.out;

  // A quiet key leaves the signal less compressed; the same key with
  // "Sidechain" set back to Internal changes nothing.
  const Outcome keyed = render(OVRIN_STEREO_BUNDLE_DIR, "stereo.wav", "keyed.wav",
                               {"--sidechain", file("quiet.wav").string()});
  ASSERT_EQ(keyed.code, 0) << keyed.err;
  const auto keyed_out = read_wav(file("keyed.wav"));
  double keyed_energy = 0, internal_energy = 0;
  for (std::size_t i = 0; i < signal.size(); ++i) {
    keyed_energy += keyed_out[0][i] * keyed_out[0][i];
    internal_energy += out[0][i] * out[0][i];
  }
  // At least 20 percent more energy, about 0.8 dB, must remain when the quiet key takes over. The
  // margin shows that the key was heard and not merely that some samples moved.
  EXPECT_GT(keyed_energy, 1.2 * internal_energy) << keyed.out << stereo.out;
  const Outcome switched_back =
      render(OVRIN_STEREO_BUNDLE_DIR, "stereo.wav", "internal.wav",
             {"--sidechain", file("quiet.wav").string(), "--set", "Sidechain=Internal"});
  ASSERT_EQ(switched_back.code, 0) << switched_back.err;
  // Equals the render without any key, although the key file was given. That shows that an
  // explicit setting wins over the switch made by --sidechain.
  EXPECT_EQ(mismatches(read_wav(file("internal.wav"))[0], out[0]), 0u);
  // The mono plug-in has no side-chain to feed.
  EXPECT_EQ(render(OVRIN_BUNDLE_DIR, "mono.wav", "x.wav", {"--sidechain", file("quiet.wav")}).code,
            2);

  const Outcome info = host({"info", "--plugin", OVRIN_STEREO_BUNDLE_DIR});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("Sidechain                2 channels  aux, inactive"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Gain Reduction"), std::string::npos) << info.out;

  const Outcome measured =
      host({"measure", "reduction", file("stereo.wav").string(), file("stereo-out.wav").string(),
            "--meter", file("meter.csv").string(), "--output", file("reduction.png").string()});
  ASSERT_EQ(measured.code, 0) << measured.err;
  double above = 100;
  const auto at = measured.out.find("the meter reads ");
  ASSERT_NE(at, std::string::npos) << measured.out;
  // 16 is the length of the text searched for, so the number is read from right behind it; atof
  // stops at the first character that is not part of it. Both must change if the wording does.
  above = std::atof(measured.out.c_str() + at + 16);
  // Each block's largest reduction against each window's RMS ratio: close.
  EXPECT_GE(above, -0.5);
  EXPECT_LT(above, 1.5);
}

// ---- Users' files ----

// A device, pipe or socket is written as a stream and stays what it is; a
// link stays a link and the file it points to (in another folder) is written
// through a temporary file beside it, as if named directly.
TEST_F(HostTest, DevicesPipesSocketsAndLinksAreWrittenNotReplaced) {
  // What the output name is before the render. Devices, pipes and sockets keep nothing to compare
  // later in a file, while the two kinds of link lead to an ordinary one.
  enum class Kind { kDevice, kPipe, kSocket, kLink, kDanglingLink };
  struct Case {
    const char* name;
    Kind kind;
    bool state;  // the name is --save-state's, not OUTPUT
    std::vector<std::string> args;
    const char* starts = "";  // what arrives through a pipe or socket
  };
  const Case cases[] = {
      {"device, the input's container", Kind::kDevice, false, {}},
      {"device as the state file", Kind::kDevice, true, {}},
      {"pipe, FLAC", Kind::kPipe, false, {"--format", "flac"}, "fLaC"},
      {"pipe as the state file", Kind::kPipe, true, {}},
      {"socket, Ogg", Kind::kSocket, false, {"--format", "ogg"}, "OggS"},
      {"link to a file in another folder", Kind::kLink, false, {}},
      {"dangling link", Kind::kDanglingLink, false, {}},
      {"link as the state file", Kind::kLink, true, {}},
  };
  write_wav(file("in.wav"), {test_signal(kRate / 2, 17)}, SF_FORMAT_PCM_16);
  // A plain render to ordinary files with the settings used by all cases. What arrives through a
  // link, and a state sent through a pipe, must equal these files byte for byte.
  ASSERT_EQ(render(file("in.wav"), file("reference.wav"),
                   {"--set", "Threshold=-30", "--save-state", file("reference.state").string()})
                .code,
            0);
  fs::create_directory(file("elsewhere"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A link's own name tells the format; a stream without an extension takes the input's.
    const bool link = c.kind == Kind::kLink || c.kind == Kind::kDanglingLink;
    // The target lies in another folder than the link, so it can be told where the temporary file
    // was made: one left beside the link or beside the target shows up in a different leftovers()
    // call.
    const fs::path name = file(link ? "stream.wav" : "stream"),
                   target = file("elsewhere") / "target";
    // Removes a link itself and not what it points to, so the target needs its own line. For the
    // dangling link, this is also what leaves it without a target.
    fs::remove(name);
    fs::remove(target);
    std::optional<StreamCatcher> catcher;
    switch (c.kind) {
      case Kind::kDevice:  // the null device, under a name of the test's
        if (::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
          std::printf("skipped %s: mknod needs root\n", c.name);
          continue;
        }
        break;
      case Kind::kPipe:
      case Kind::kSocket:
        // The receiver has to exist before the host runs, as the name must already be a pipe or
        // socket then.
        catcher.emplace(name, c.kind == Kind::kSocket);
        break;
      case Kind::kLink:
        // The temporary stream closes at the end of this statement, so the old content is on disk
        // when the render has to replace it.
        std::ofstream(target) << "the previous take";
        [[fallthrough]];
      case Kind::kDanglingLink:
        fs::create_symlink(target, name);
        break;
    }
    // symlink_status looks at the name itself. A status that follows links would describe the
    // target and could not show that a link was replaced by a file.
    const auto before = fs::symlink_status(name).type();
    auto args = c.args;
    args.insert(args.end(), {"--set", "Threshold=-30"});
    if (c.state) args.insert(args.end(), {"--save-state", name.string()});
    const Outcome run = render(file("in.wav"), c.state ? file("out.wav") : name, args);
    // The host has ended by now, so whatever it wrote is in the pipe or socket, and finish()
    // drains it before returning.
    const std::string arrived = catcher ? catcher->finish() : std::string();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(fs::symlink_status(name).type(), before);
    // A state arrives complete and is compared whole. For audio the first four bytes are enough to
    // show that the format asked for was written.
    if (c.kind == Kind::kPipe || c.kind == Kind::kSocket) {
      if (c.state)
        EXPECT_EQ(arrived, slurp(file("reference.state")));
      else
        EXPECT_EQ(arrived.substr(0, 4), c.starts) << arrived.size() << " bytes";
    }
    if (link) {
      if (c.state)
        EXPECT_EQ(slurp(target), slurp(file("reference.state")));
      else
        EXPECT_EQ(slurp(target), slurp(file("reference.wav")));
      EXPECT_TRUE(leftovers(file("elsewhere")).empty());
    }
    EXPECT_TRUE(leftovers().empty());
  }
}

// A header whose length field is 0 or has every bit set announces a stream of
// unknown length, and is read as far as the file goes.
TEST_F(HostTest, AHeaderThatAnnouncesAStreamIsNotTakenForACutFile) {
  // One header with its length field overwritten. The frames differ by container: a zero length
  // leaves nothing to read in WAV but the whole file in AIFF.
  struct Case {
    const char* name;
    int format;
    const char* field;  // the length field's id in the header
    int offset;         // of the length after the id
    std::string length;
    std::size_t frames;  // that libsndfile reads then
  };
  // Built with an explicit count, since a literal of zero bytes would end at the first one.
  const std::string all4(4, '\xff'), all8(8, '\xff'), zero4(4, '\0');
  const Case cases[] = {
      {"WAV, all bits set", SF_FORMAT_WAV, "data", 4, all4, 20000},
      {"WAV, zero", SF_FORMAT_WAV, "data", 4, zero4, 0},
      {"AIFF, all bits set", SF_FORMAT_AIFF, "SSND", 4, all4, 20000},
      {"AIFF, zero", SF_FORMAT_AIFF, "SSND", 4, zero4, 20000},
      {"Wave64, all bits set", SF_FORMAT_W64, "data\xf3", 16, all8, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_mono(file("in"), test_signal(20000, 3), c.format | SF_FORMAT_PCM_16);
    std::string bytes = slurp(file("in"));
    const auto at = bytes.find(c.field);
    ASSERT_NE(at, std::string::npos);
    // The offset counts from the start of the id. In WAV and AIFF the length follows the four
    // letters directly; Wave64 ids are 16 bytes long, followed by a length of 8. Only the length
    // changes, so the file keeps its size and all its samples.
    bytes.replace(at + static_cast<std::size_t>(c.offset), c.length.size(), c.length);
    std::ofstream(file("in"), std::ios::binary) << bytes;
    const Outcome run = render(file("in"), file("out.wav"), {});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(read_wav(file("out.wav"))[0].size(), c.frames);
  }
}

// The level statistics take the same memory for a file of any length.
TEST_F(HostTest, PeakMemoryDoesNotGrowWithTheLength) {
#if defined(OVRIN_THREAD_SANITIZER)
  GTEST_SKIP() << "the thread sanitizer's own records grow by megabytes over a longer run";
#endif
  constexpr int kLowRate = 8000;  // long files, small and quick to render
  // Writes a silent file of the given length, renders it and returns the largest memory use of
  // that process in KiB, as Linux reports it. The host is started directly, not through host(), so
  // that the figure belongs to the host and not to a shell.
  const auto peak_kib = [&](int minutes) {
    const fs::path in = file(std::to_string(minutes) + ".wav");
    {
      SF_INFO info{};
      info.samplerate = kLowRate;
      info.channels = 1;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
      SNDFILE* f = sf_open(in.c_str(), SFM_WRITE, &info);
      EXPECT_NE(f, nullptr);
      // One second of zeros, written over and over, so that the test's own memory does not grow
      // with the length either.
      const std::vector<short> second(kLowRate);
      for (int s = 0; s < 60 * minutes; ++s) sf_writef_short(f, second.data(), kLowRate);
      sf_close(f);
    }
    // execv wants writable character pointers, so each argument is a string that owns its text and
    // lives until the child has made the call.
    std::string host = OVRIN_HOST, render = "render", input = in.string(),
                out = file("out.wav").string(), plugin = "--plugin", bundle = OVRIN_BUNDLE_DIR,
                quiet = "--quiet";
    char* argv[] = {host.data(),   render.data(), input.data(), out.data(),
                    plugin.data(), bundle.data(), quiet.data(), nullptr};
    // fork, not vfork: the child's peak starts from this process's size now
    // rather than from its largest ever.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the resources of exactly this child. The usual totals for children would mix
    // in those of earlier runs.
    EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::remove(in);
    fs::remove(out);
    return usage.ru_maxrss;
  };
  // Fifty more minutes are 300000 more windows of 10 ms. The limit of 2 MiB leaves room for
  // ordinary variation but lies far below what keeping them all would take.
  const long ten = peak_kib(10), sixty = peak_kib(60);
  // Every 10 ms window kept would add about 14 MB for the 50 minutes more.
  EXPECT_LT(sixty - ten, 2048) << ten << " KiB for 10 minutes, " << sixty << " KiB for 60";
}

// ---- Bad input ----

struct BadCase {
  // One command that must fail, with its exit code and a piece of its message. Input and output
  // have defaults, so most cases name just the arguments that are wrong.
  const char* name;
  std::vector<std::string> args;  // after "render IN OUT" (and "--plugin OURS" unless given)
  int code;
  const char* message;
  const char* input = "in.wav";
  const char* output = "out.wav";
};

TEST_F(HostTest, BadInputGetsAMessageAnExitCodeAndLeavesNoFile) {
  write_wav(file("in.wav"), {test_signal(4800, 5)}, SF_FORMAT_PCM_16);
  std::ofstream(file("notes.wav")) << "not audio\n";
  std::ofstream(file("bogus.vst3")) << "not a module\n";
  // 80 bytes are the ten values without the flag, so the file is 4 bytes short of a full record.
  std::ofstream(file("short.state")) << std::string(80, '\0');
  std::ofstream(file("bad-automation.txt")) << "0 Threshold=-10\nsoon Threshold=-20\n";
  std::ofstream(file("inf-automation.txt")) << "0 Threshold=-10\n0.01 Threshold=inf\n";
  // A FLAC cut in the middle of its frames: the decoder loses sync.
  write_mono(file("cut.flac"), test_signal(kRate, 6), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  fs::resize_file(file("cut.flac"), fs::file_size(file("cut.flac")) / 2);
  // Nobody ever writes to this pipe, so reading it as a state file would wait forever. The message
  // has to come from a look at the kind of file before it is opened for reading.
  ASSERT_EQ(::mkfifo(file("fifo.state").c_str(), 0600), 0);
  // Headers that announce the whole second, on files cut after 20000 bytes.
  for (const auto& [name, format] : {std::pair{"cut.wav", SF_FORMAT_WAV},
                                     {"cut.aiff", SF_FORMAT_AIFF},
                                     {"cut.w64", SF_FORMAT_W64},
                                     {"cut.caf", SF_FORMAT_CAF}}) {
    // 48000 samples of 16 bits are 96000 bytes, so the cut keeps about a fifth of the audio while
    // the header still announces all of it.
    write_mono(file(name), test_signal(kRate, 8), format | SF_FORMAT_PCM_16);
    fs::resize_file(file(name), 20000);
  }
  // A pipe cannot take a format that goes back to its header; nothing may wait for a reader.
  ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
  // The target is a bare name, which resolves in the link's own folder. The host has to see that
  // this is the input although the two paths differ.
  fs::create_symlink("in.wav", file("in-link.wav"));
  fs::create_symlink("out.wav", file("out-link.state"));  // dangling until out.wav is written
  const std::string in = file("in.wav").string();
  const BadCase cases[] = {
      {"missing input", {}, 1, "no such file", "missing.wav"},
      {"input that is not audio", {}, 1, "notes.wav as audio", "notes.wav"},
      {"unknown output format", {}, 2, "cannot tell the format of", "in.wav", "out.mp3"},
      {"sample format the container lacks", {"--sample-format", "vorbis"}, 2, "cannot hold"},
      {"unknown parameter",
       {"--set", "Thresh=-3"},
       2,
       "no parameter 'Thresh'; the parameters are:"},
      {"unknown preset", {"--preset", "Loud"}, 2, "no preset 'Loud'; the presets are:\n  Serial"},
      {"value outside the range",
       {"--set", "Threshold=5"},
       2,
       "Threshold = 5 is outside its range -40.0 dB to 0.0 dB"},
      {"normalised value outside 0..1", {"--set-normalized", "Slope=1.5"}, 2, "from 0 to 1"},
      {"infinite value", {"--set", "Threshold=inf"}, 2, "'inf' is not a value of Threshold"},
      {"negative infinite value", {"--set", "Threshold=-inf"}, 2, "is not a value of Threshold"},
      {"hexadecimal value", {"--set", "Threshold=0x10"}, 2, "'0x10' is not a value of Threshold"},
      {"two signs", {"--set", "Threshold=+-20"}, 2, "'+-20' is not a value of Threshold"},
      {"infinite normalised value", {"--set-normalized", "Slope=inf"}, 2, "from 0 to 1"},
      {"infinite value in an automation file",
       {"--automation", file("inf-automation.txt").string()},
       2,
       "inf-automation.txt:2: 'inf' is not a value of Threshold"},
      {"module that does not load",
       {"--plugin", file("bogus.vst3").string()},
       3,
       "cannot load plug-in module"},
      {"module without an effect", {"--plugin", NO_EFFECT_MODULE}, 3, "is not an audio effect"},
      {"state file of the wrong size",
       {"--load-state", file("short.state").string()},
       1,
       "has 80 bytes; this plug-in's state record has 84"},
      {"missing state file", {"--load-state", file("none.state").string()}, 1, "no such file"},
      {"state file that is a pipe",
       {"--load-state", file("fifo.state").string()},
       1,
       "fifo.state: not a regular file"},
      {"state file that is a device", {"--load-state", "/dev/zero"}, 1, "not a regular file"},
      {"state saved over the input",
       {"--save-state", file("in.wav").string()},
       2,
       "refusing to write the state over the input"},
      {"state saved over the output",
       {"--save-state", file("./out.wav").string()},
       2,
       "--save-state and OUTPUT name the same file"},
      {"input cut short", {}, 1, "cut.flac failed after", "cut.flac", "out.flac"},
      {"WAV cut short", {}, 1, "cut.wav is cut short: its header announces", "cut.wav"},
      {"AIFF cut short", {}, 1, "cut.aiff is cut short", "cut.aiff"},
      {"Wave64 cut short", {}, 1, "cut.w64 is cut short", "cut.w64"},
      {"CAF cut short", {}, 1, "cut.caf is cut short", "cut.caf"},
      {"WAV into a pipe", {}, 2, "pipe.wav: it is a pipe that cannot seek", "in.wav", "pipe.wav"},
      {"output a link to the input",
       {},
       2,
       "refusing to write over the input",
       "in.wav",
       "in-link.wav"},
      {"state through a dangling link to the output",
       {"--save-state", file("out-link.state").string()},
       2,
       "--save-state and OUTPUT name the same file"},
      {"bad automation line",
       {"--automation", file("bad-automation.txt").string()},
       2,
       "bad-automation.txt:2: 'soon' is not a time"},
      {"output in a missing folder",
       {},
       1,
       "does not exist (create it first)",
       "in.wav",
       "no/such/out.wav"},
      {"output over the input", {}, 2, "refusing to write over the input", "in.wav", "in.wav"},
      {"unknown option",
       {"--treshold", "3"},
       2,
       "unknown option '--treshold'; see 'ovrin-host render --help'"},
  };
  // Some cases try to write over the input, so its bytes are kept and compared once all cases have
  // run.
  const std::string before = slurp(file("in.wav"));
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // What the output's name is: it stays so, a link stays a link.
    const auto kind = fs::symlink_status(file(c.output)).type();
    // read_symlink fails on a name that is not a link, so it is asked just for links.
    const auto link =
        kind == fs::file_type::symlink ? fs::read_symlink(file(c.output)) : fs::path();
    std::vector<std::string> args = {"render", file(c.input).string(), file(c.output).string()};
    // The usual bundle is added unless the case brings a module of its own, as those about loading
    // do.
    if (std::find(c.args.begin(), c.args.end(), "--plugin") == c.args.end())
      args.insert(args.end(), {"--plugin", OVRIN_BUNDLE_DIR});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = host(args);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this means that the
    // message begins with the program's name.
    EXPECT_EQ(run.err.rfind("ovrin-host: ", 0), 0u) << run.err;
    // For a name that did not exist the kind is "not found", so this also checks that no output
    // file appeared, whatever its name.
    EXPECT_EQ(fs::symlink_status(file(c.output)).type(), kind);
    if (kind == fs::file_type::symlink) {
      EXPECT_EQ(fs::read_symlink(file(c.output)), link);
    }
    // Checked in every case, since the dangling state link points to this name and a write through
    // it would create the file.
    EXPECT_FALSE(fs::exists(file("out.wav")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file("out-link.state"))));
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_EQ(slurp(file("in.wav")), before);
}

// Signals sent from outside, and a file-size limit (SIGXFSZ) reached while writing.
TEST_F(HostTest, ARenderThatStopsEarlyLeavesNeitherOutputNorTemporaryFile) {
  // Long enough to be stopped while it writes.
  write_wav(file("long.wav"), {test_signal(static_cast<std::size_t>(kRate) * 120, 9)},
            SF_FORMAT_PCM_16);
  // A run that something ends from outside. The words before the command must reach the shell
  // unquoted, so these cases cannot go through host().
  struct Case {
    const char* name;
    const char* before;  // shell words before the command
    const char* after;
  };
  // timeout sends its signal after 0.3 seconds, while blocks of one frame make the two minutes of
  // audio slow to render. The file-size limit is counted in units of 512 or 1024 bytes, depending
  // on the shell; either way it is far below the 46 MB that 5760000 samples of 8 bytes need.
  const Case cases[] = {
      {"SIGINT", "timeout -s INT 0.3", ""},
      {"SIGUSR1, which ends a program by default", "timeout -s USR1 0.3", ""},
      {"SIGXFSZ at the file-size limit", "ulimit -f 200;", "--sample-format double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier output under the same name must survive a render that did not finish, so it has
    // known content to compare with.
    std::ofstream(file("out.wav")) << "the previous take";
    const std::string command = std::string(c.before) + " " + shell_quote(OVRIN_HOST) + " render " +
                                shell_quote(file("long.wav").string()) + " " +
                                shell_quote(file("out.wav").string()) + " --plugin " +
                                shell_quote(OVRIN_BUNDLE_DIR) +
                                " --settle 0 --block 1 --quiet 2>/dev/null " + c.after;
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(file("out.wav")), "the previous take");
    EXPECT_TRUE(leftovers().empty());
  }
}

// ---- Other commands and modules ----

TEST_F(HostTest, EveryCommandHasHelp) {
  for (const char* command :
       {"", "info", "render", "measure", "measure curve", "measure reduction"}) {
    std::vector<std::string> args;
    // Splits the command at its spaces, so "measure curve" becomes two arguments. The empty
    // command gives none, which tests --help on its own.
    for (const char* p = command; *p;) {
      const char* space = std::strchr(p, ' ');
      args.emplace_back(p, space ? space : p + std::strlen(p));
      p = space ? space + 1 : p + std::strlen(p);
    }
    args.push_back("--help");
    const Outcome run = host(args);
    EXPECT_EQ(run.code, 0) << command;
    EXPECT_EQ(run.out.rfind("usage: ovrin-host", 0), 0u) << command << run.out;
  }
}

TEST_F(HostTest, StaticCurveFollowsTheSlopeAboveTheThreshold) {
  const Outcome run =
      host({"measure", "curve", "--plugin", OVRIN_BUNDLE_DIR, "--set", "Threshold=-20", "--set",
            "Slope=4", "--output", file("curve.png").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  // A PNG file starts with a byte that is not text, followed by these three letters.
  EXPECT_EQ(slurp(file("curve.png")).substr(1, 3), "PNG");
  // The table is written beside the image under the same name with another extension, without
  // being asked for.
  std::ifstream csv(file("curve.csv"));
  std::string line;
  std::getline(csv, line);
  std::vector<std::array<double, 4>> rows;
  // Reads one line per input level. The checks below use the third column as the output level and
  // the fourth as the reduction.
  for (std::array<double, 4> r; std::getline(csv, line);) {
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &r[0], &r[1], &r[2], &r[3]), 4) << line;
    rows.push_back(r);
  }
  ASSERT_EQ(rows.size(), 61u);         // -60 to 0 dBFS in 1 dB steps
  EXPECT_NEAR(rows[0][3], 0.0, 0.01);  // far below the threshold: unchanged
  // Well above it, 6 dB more input give 6 / 4 dB more output.
  EXPECT_NEAR(rows[60][2] - rows[54][2], 1.5, 0.1);
  // 0 dBFS lies 20 dB above the threshold. With a slope of 4 and a sharp corner, 5 of those 20 dB
  // would remain, a reduction of 15; the bound is lower, to allow for a softer curve.
  EXPECT_GT(rows[60][3], 8.0);
}

TEST_F(HostTest, ReductionOverTimeOfTheDemoLoop) {
  ASSERT_EQ(render(DEMO_AUDIO, file("demo.wav"), {"--set", "Threshold=-20"}).code, 0);
  // Compares the loop with its compressed copy, so the reduction is estimated from the two files
  // alone, without loading the plug-in.
  const Outcome run = host({"measure", "reduction", DEMO_AUDIO, file("demo.wav").string(),
                            "--output", file("gr.svg").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(slurp(file("gr.svg")).find("<svg"), std::string::npos);
  double largest = 0;
  // The pattern has to match from the first character, so this line must also open the output.
  ASSERT_EQ(std::sscanf(run.out.c_str(), "largest gain reduction %lf dB", &largest), 1) << run.out;
  EXPECT_GT(largest, 3.0);
  EXPECT_LT(largest, 20.0);
  // Ten seconds in 10 ms windows, plus the header.
  const std::string csv = slurp(file("gr.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1001);
}

TEST_F(HostTest, RendersThroughZamComp) {
  // A module from outside this project, which shows that the host does not depend on our own.
  // There is no reference graph for it, so the checks are loose: same length, finite samples, less
  // energy.
  constexpr char kZamComp[] = "/usr/lib/vst3/ZamComp.vst3";
  if (!fs::exists(kZamComp)) GTEST_SKIP() << kZamComp << " is not installed";
  const Outcome info = host({"info", "--plugin", kZamComp});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("Threshold"), std::string::npos);
  const auto in = as_float(test_signal(kRate, 4));
  write_wav(file("in.wav"), {in}, SF_FORMAT_FLOAT);
  const Outcome run =
      host({"render", file("in.wav").string(), file("out.wav").string(), "--plugin", kZamComp,
            "--set", "Threshold=-30", "--set", "Ratio=8", "--precision", "32"});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto out = read_wav(file("out.wav"));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), in.size());
  double in_energy = 0, out_energy = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[0][i]));
    in_energy += in[i] * in[i];
    out_energy += out[0][i] * out[0][i];
  }
  // Less than half the energy means a drop of more than 3 dB, too much for a render that merely
  // passed the signal on.
  EXPECT_LT(out_energy, 0.5 * in_energy);  // it compressed
  // The range in the message has to come from the module itself, and a value outside it ends with
  // the same exit code as for our plug-in.
  const Outcome wrong = host({"render", file("in.wav").string(), file("o.wav").string(), "--plugin",
                              kZamComp, "--set", "Ratio=50"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("outside its range"), std::string::npos) << wrong.err;
}

// The same render through the CLAP module: the same samples, and a state file
// written through one format loads through the other.
TEST_F(HostTest, TheClapModuleRendersTheVst3ModulesSamples) {
  const auto in = as_float(test_signal(kRate, 7));
  write_wav(file("in.wav"), {in}, SF_FORMAT_FLOAT);
  const std::vector<std::string> settings = {"--set",   "Threshold=-24", "--set",
                                             "Slope=4", "--set",         "Makeup Gain=3"};
  // Takes the first list by value, so the shared settings stay as they are and each call gets its
  // own extended copy.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Outcome vst3 = render(file("in.wav"), file("vst3.wav"),
                              with(settings, {"--save-state", file("vst3.state").string()}));
  ASSERT_EQ(vst3.code, 0) << vst3.err;
  const Outcome clap =
      host(with({"render", file("in.wav").string(), file("clap.wav").string(), "--plugin",
                 OVRIN_CLAP_MODULE, "--quiet", "--save-state", file("clap.state").string()},
                settings));
  ASSERT_EQ(clap.code, 0) << clap.err;
  EXPECT_EQ(read_wav(file("clap.wav")), read_wav(file("vst3.wav")));
  EXPECT_EQ(slurp(file("clap.state")), slurp(file("vst3.state")));

  // Passes no settings on the command line. The samples can match just because the state file
  // written through the other format carried all of them.
  const Outcome restored =
      host({"render", file("in.wav").string(), file("restored.wav").string(), "--plugin",
            OVRIN_CLAP_MODULE, "--quiet", "--load-state", file("vst3.state").string()});
  ASSERT_EQ(restored.code, 0) << restored.err;
  EXPECT_EQ(read_wav(file("restored.wav")), read_wav(file("vst3.wav")));

  const Outcome info = host({"info", "--plugin", OVRIN_CLAP_MODULE});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("audio.velmor.ovrin-colored-compressor"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("-40.0 dB .. 0.0 dB"), std::string::npos) << info.out;
}

// A stereo file whose channels differ, through the stereo CLAP module as one
// instance: the stereo VST 3 module's samples, keyed by a side-chain file too,
// and with --meter the same meter file, block for block.
TEST_F(HostTest, TheStereoClapModuleRendersTheStereoVst3ModulesSamples) {
  const auto left = as_float(test_signal(kRate, 8));
  const auto right = as_float(test_signal(kRate, 9));
  // A constant 0.5 is about -6 dB, above the threshold of -24, so this key holds the compressor
  // down even between the bursts.
  const std::vector<double> key(left.size(), 0.5);
  write_wav(file("in.wav"), {left, right}, SF_FORMAT_FLOAT);
  write_wav(file("key.wav"), {key, key}, SF_FORMAT_FLOAT);
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> more;
    bool meter;
  };
  const Case cases[] = {
      {"internal", file("in.wav"), {}, false},
      {"side-chain", file("in.wav"), {"--sidechain", file("key.wav")}, false},
      {"the stereo demo loop, metered", STEREO_DEMO_AUDIO, {}, true},
      {"side-chain, metered", file("in.wav"), {"--sidechain", file("key.wav")}, true},
  };
  // Keeps the result of the first case for the side-chain cases to differ from, so that case has
  // to stay at the head of the table.
  std::vector<std::vector<double>> internal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto render_through = [&](const std::string& plugin, const std::string& out) {
      std::vector<std::string> args = {"render",   c.input,         file(out + ".wav").string(),
                                       "--plugin", plugin,          "--quiet",
                                       "--set",    "Threshold=-24", "--set",
                                       "Slope=4"};
      args.insert(args.end(), c.more.begin(), c.more.end());
      if (c.meter) args.insert(args.end(), {"--meter", file(out + ".csv").string()});
      return host(args);
    };
    const Outcome vst3 = render_through(OVRIN_STEREO_BUNDLE_DIR, "vst3");
    ASSERT_EQ(vst3.code, 0) << vst3.err;
    const Outcome clap = render_through(OVRIN_STEREO_CLAP_MODULE, "clap");
    ASSERT_EQ(clap.code, 0) << clap.err;
    const auto out = read_wav(file("clap.wav"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out, read_wav(file("vst3.wav")));
    // Checks the test's own signal path: if both channels came out the same, a module that copied
    // one to the other would go unnoticed.
    EXPECT_NE(out[0], out[1]);
    if (c.meter) {
      // A row per block of 1024 frames, and a meter that shows a reduction.
      const std::string meter = slurp(file("clap.csv"));
      EXPECT_EQ(meter, slurp(file("vst3.csv")));
      std::istringstream rows(meter);
      std::string row;
      std::getline(rows, row);  // the header
      std::size_t blocks = 0;
      double most = 0;
      // The value behind the first comma is the reading. Blocks are counted by the loop step,
      // after the header was taken off above.
      for (; std::getline(rows, row); ++blocks)
        most = std::max(most, std::atof(row.c_str() + row.find(',') + 1));
      // Rounded up, because the last block may be shorter: 48000 frames are 46.9 blocks and give
      // 47 rows.
      EXPECT_EQ(blocks, (out[0].size() + 1023) / 1024);
      EXPECT_GT(most, 1.0);
    }
    // The metered demo loop has no extra arguments either, but its input is another file, so it
    // must not replace the result kept here.
    if (c.more.empty() && c.input == file("in.wav")) {
      internal = out;
    } else if (!c.more.empty()) {
      EXPECT_NE(out, internal);  // the key reached the plug-in
    }
  }
}

// An uninstall or a broken copy may leave an empty bundle folder in a plug-in
// folder searched before the build tree's: it must not hide the bundle.
TEST_F(HostTest, VersionAndAnEmptyBundleFolderInTheWay) {
  const Outcome version = host({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string("ovrin-host ") + OVRIN_VERSION + "\n");

  const fs::path home = file("home");
  // Everything of a bundle but the module itself, in the user's plug-in folder below a home folder
  // made for this test.
  fs::create_directories(home / ".vst3" / "OvrinColoredCompressor.vst3" / "Contents" /
                         "x86_64-linux");
  const char* old_home = std::getenv("HOME");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string saved = old_home != nullptr ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  // Run without --plugin, so the host has to search for the module, and it inherits the changed
  // HOME from this process.
  const Outcome info = host({"info"});
  // Put back before the first check, since a failing ASSERT leaves the test at once and later
  // tests in this process would run with the wrong home. A variable that was not set is removed
  // again and not left empty.
  if (old_home != nullptr)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(info.out.find(home.string()), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("OvrinColoredCompressor"), std::string::npos);
}
