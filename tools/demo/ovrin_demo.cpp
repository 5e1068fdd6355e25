// Pulls a generated drum-like signal through the compressor's graph and prints
// what it did: input and output levels and the gain reduction it applied.
//
//   ovrin-demo [threshold_dB [slope]]     (defaults: -20 dB, 4)
#include "plugin/CompressorGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {
double db(double linear) { return 20 * std::log10(std::max(linear, 1e-12)); }

struct Levels {
  double peak = 0, sum_squares = 0;
  void add(double x) {
    peak = std::max(peak, std::abs(x));
    sum_squares += x * x;
  }
  double rms(std::size_t n) const { return std::sqrt(sum_squares / static_cast<double>(n)); }
};
}  // namespace

int main(int argc, char** argv) {
  const double threshold_db = argc > 1 ? std::atof(argv[1]) : -20.0;
  const double slope = argc > 2 ? std::atof(argv[2]) : 4.0;
  const int rate = 44100;
  const std::size_t frames = 10 * rate;

  // Kicks every half second (a falling sine chirp) over a noise hi-hat pattern.
  std::vector<double> in(frames), out(frames);
  std::mt19937 random(1);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t_beat = static_cast<double>(i % (rate / 2)) / rate;
    const double t_hat = static_cast<double>(i % (rate / 8)) / rate;
    phase += 2 * M_PI * (50 + 120 * std::exp(-t_beat * 30)) / rate;
    in[i] =
        0.8 * std::exp(-t_beat * 8) * std::sin(phase) + 0.1 * std::exp(-t_hat * 60) * noise(random);
  }

  // "Serial Compression" as the plug-in applies it, with a threshold that bites.
  Ovrin::CompressorGraph graph;
  const double settings[Ovrin::kParameterCount] = {10,   10, 10, threshold_db, slope, 0, 0,
                                                   0.01, 0,  1};
  graph.set_rate(rate, settings[Ovrin::kPower], settings[Ovrin::kAttack],
                 settings[Ovrin::kRelease]);
  for (std::int32_t i = 0; i < Ovrin::kParameterCount; ++i) graph.apply(i, settings[i], rate);
  graph.gain_compressor_filter.wait_for_recompute();

  const std::int64_t block = 512;
  for (std::size_t at = 0; at < frames; at += block)
    graph.process(in.data() + at, out.data() + at,
                  std::min<std::int64_t>(block, static_cast<std::int64_t>(frames - at)));

  Levels input, output;
  double max_reduction_db = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    input.add(in[i]);
    output.add(out[i]);
    if (std::abs(in[i]) > 1e-3)
      max_reduction_db = std::max(max_reduction_db, db(std::abs(in[i])) - db(std::abs(out[i])));
  }

  std::printf("Ovrin colored compressor: %zu frames at %d Hz, threshold %.1f dB, slope %.1f\n",
              frames, rate, threshold_db, slope);
  std::printf("input   peak %7.2f dBFS   RMS %7.2f dBFS\n", db(input.peak), db(input.rms(frames)));
  std::printf("output  peak %7.2f dBFS   RMS %7.2f dBFS\n", db(output.peak),
              db(output.rms(frames)));
  std::printf("gain reduction: RMS %.2f dB, largest %.2f dB\n",
              db(input.rms(frames)) - db(output.rms(frames)), max_reduction_db);
  return 0;
}
