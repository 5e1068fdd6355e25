// Writes the demo loop: ten seconds of a synthetic drum-and-bass pattern at 174
// beats per minute (two-step kick and snare, sixteenth-note hats, a detuned saw
// bass), mono, 44.1 kHz, 16-bit. Everything is computed here from a fixed seed,
// so the file is the same on every machine.
//
//   make-demo-audio [--stereo] OUTPUT [SECONDS [RATE]]
//                               (defaults 10 s, 44100 Hz; .flac or .wav)
//
// --stereo writes the same pattern as a stereo mix: kick and bass in the
// middle, the snare a little to the left, the hats swapping sides from step to
// step and a short echo of the snare on the right, so that the channels' levels
// differ from moment to moment as a bus's do. Without it the mono loop comes out
// exactly as before. Longer and other-rate versions of the same loop serve the
// benchmark.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace {
int sample_rate = 44100;
constexpr double kBeat = 60.0 / 174.0;
constexpr double kSixteenth = kBeat / 4;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A small generator of our own, so that the noise does not depend on how a
// standard library implements its distributions.
class Noise {
 public:
  double next() {  // uniform in [-1, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// One-pole low-pass with its cut-off in Hz.
struct LowPass {
  double y = 0;
  double process(double x, double hz) {
    const double a = 1 - std::exp(-kTwoPi * hz / sample_rate);
    y += a * (x - y);
    return y;
  }
};

// Hits of one voice: sixteenth-note steps in a bar of sixteen.
bool hit(const char* pattern, int step) { return pattern[step % 16] == 'x'; }
}  // namespace

int main(int argc, char** argv) {
  const bool stereo = argc > 1 && std::string(argv[1]) == "--stereo";
  if (stereo) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr,
                 "usage: make-demo-audio [--stereo] OUTPUT.flac|OUTPUT.wav [SECONDS [RATE]]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  if (argc > 3) sample_rate = std::atoi(argv[3]);
  if (!(seconds > 0 && seconds <= 7200) || sample_rate < 8000 || sample_rate > 384000) {
    std::fprintf(stderr, "make-demo-audio: SECONDS from 0 to 7200, RATE from 8000 to 384000\n");
    return 2;
  }
  const std::string path = argv[1];
  const bool wav = path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0;

  const auto frames = static_cast<std::size_t>(seconds * sample_rate);
  const int channels = stereo ? 2 : 1;
  // Interleaved frames of `channels` samples.
  std::vector<double> out(frames * static_cast<std::size_t>(channels));
  // The snare's echo on the right: a dotted eighth later, darker and quieter.
  const auto echo_delay = static_cast<std::size_t>(3 * kSixteenth * sample_rate);
  std::vector<double> snare_line(frames);
  LowPass echo_filter;
  Noise noise;
  LowPass hat_body, snare_body, bass_filter;
  const char* kick = "x.........x.....";
  const char* snare = "....x.......x...";
  const char* hats = "x.xxx.xxx.xxx.xx";
  // Bass notes per beat (Hz): a two-bar figure around F.
  const double bass_notes[] = {43.65, 43.65, 51.91, 38.89, 43.65, 58.27, 51.91, 38.89};

  double kick_phase = 0, bass_phase_a = 0, bass_phase_b = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    const int step = static_cast<int>(t / kSixteenth);
    const double since_step = t - step * kSixteenth;
    const double bar_position = std::fmod(t, 16 * kSixteenth);

    // Kick: a falling sine chirp; the hit sounds until the next one.
    double k = 0;
    for (int back = 0; back < 8; ++back) {
      if (step - back < 0 || !hit(kick, step - back)) continue;
      const double age = since_step + back * kSixteenth;
      kick_phase += kTwoPi * (48 + 140 * std::exp(-age * 35)) / sample_rate;
      k = std::exp(-age * 9) * std::sin(kick_phase);
      break;
    }
    // Snare: a short tone under band-limited noise.
    double s = 0;
    for (int back = 0; back < 4; ++back) {
      if (step - back < 0 || !hit(snare, step - back)) continue;
      const double age = since_step + back * kSixteenth;
      const double n = noise.next();
      s = std::exp(-age * 22) *
          (0.5 * std::sin(kTwoPi * 190 * age) + 0.8 * (n - snare_body.process(n, 1500)));
      break;
    }
    // Hats: high-passed noise, accented on the off-beats.
    double h = 0;
    if (hit(hats, step)) {
      const double n = noise.next();
      const double accent = (step % 4 == 2) ? 1.0 : 0.55;
      h = accent * std::exp(-since_step * 90) * (n - hat_body.process(n, 6000));
    }
    // Bass: two detuned saws through a low-pass that opens on each beat.
    const int beat = static_cast<int>(t / kBeat);
    const double note = bass_notes[beat % 8];
    bass_phase_a = std::fmod(bass_phase_a + note / sample_rate, 1.0);
    bass_phase_b = std::fmod(bass_phase_b + note * 1.007 / sample_rate, 1.0);
    const double saw = (2 * bass_phase_a - 1) + (2 * bass_phase_b - 1);
    const double since_beat = t - beat * kBeat;
    const double b = bass_filter.process(saw, 180 + 900 * std::exp(-since_beat * 8));
    // The last bar fades in the bass a little later for some movement in level.
    const double bass_level = bar_position < 8 * kSixteenth ? 0.32 : 0.22;

    if (!stereo) {
      out[i] = 0.62 * k + 0.38 * s + 0.12 * h + bass_level * b;
      continue;
    }
    snare_line[i] = s;
    const double echo =
        i >= echo_delay ? echo_filter.process(snare_line[i - echo_delay], 2500) : 0.0;
    const bool hat_left = step % 2 == 0;
    const double centre = 0.62 * k + bass_level * b;
    out[2 * i] = centre + 0.38 * 0.95 * s + 0.12 * (hat_left ? 0.95 : 0.35) * h;
    out[2 * i + 1] = centre + 0.38 * 0.4 * s + 0.12 * (hat_left ? 0.35 : 0.95) * h + 0.3 * echo;
  }

  // Peak at -1 dBFS.
  double peak = 0;
  for (double x : out) peak = std::max(peak, std::abs(x));
  const double scale = std::pow(10.0, -1.0 / 20) / peak;
  std::vector<short> pcm(out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    pcm[i] = static_cast<short>(std::lround(std::clamp(out[i] * scale, -1.0, 1.0) * 32767));

  SF_INFO info{};
  info.samplerate = sample_rate;
  info.channels = channels;
  info.format = (wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "make-demo-audio: cannot write %s: %s\n", path.c_str(),
                 sf_strerror(nullptr));
    return 1;
  }
  const sf_count_t written = sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  if (written != static_cast<sf_count_t>(frames)) {
    std::fprintf(stderr, "make-demo-audio: writing %s failed\n", path.c_str());
    return 1;
  }
  return 0;
}
