// Throughput of the compressor graph against the limits of its design.
//
//   graph_table/N       the eight-filter graph, gain read from the table, blocks of N
//                       (the graph runs such blocks as one loop over its filters)
//   stereo_table/N      the linked stereo graph, the same settings, blocks of N frames
//                       of two channels (time per frame in per_frame)
//   fused/N             one loop computing the very same samples (checked bit for bit
//                       at start-up), written by hand: the limit without the graph's
//                       buffers and pass
//   graph_direct/N      the graph while a curve setting moves (curve evaluated per sample)
//   table_rebuild/...   one full fill of the 262144-entry gain table, on this thread
//                       (which shares the work with idle pool workers): wall time, and
//                       the process's CPU time in cpu_per_rebuild
//                       reference  the curve evaluated for every entry, settings read
//                                  per entry (the plain algorithm, the baseline)
//                       computed   the gain computer's table for settings no table
//                                  was shared for (a new table, filled)
//                       cached     the same when one is shared already (found)
//   rebuild_job/...     a curve setting changed (a new value every time) until blocks
//                       read its table (make_table_ready, as at activation): wall time
//                       and the process's CPU time per change; Color 0.1, and Color 0
//                       (the factory presets' curve, whose color term is skipped)
//   graph_signal/...    a silent tail after a loud burst against noise, 256 frames:
//                       the cost of subnormal power and envelope values
//
// Each reports its time per sample in the counter per_sample (the rebuild: per_rebuild
// and per_entry), in seconds; nothing here judges the figures. scripts/bench.sh
// prints the medians and the ratios between them.

#include "plugin/CompressorGraph.h"
#include "plugin/StereoCompressorGraph.h"
#include "BenchSignal.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
using Ovrin::CompressorGraph;

constexpr double kRate = 48000;
const std::vector<std::int64_t> kBlockSizes{32, 64, 256, 1024, 4096};

// Plain parameter values, in parameter index order.
struct Settings {
  double values[Ovrin::kParameterCount];
};

// The "Serial Compression" factory preset with a threshold of -20 dB, so that noise
// at -10 dBFS is turned down by about 4.5 dB, and a small color bump.
constexpr Settings kSerial{{10, 10, 10, -20, 2, 0, 0.1, 0.01, 0, 1}};
// Long power and release times: after a burst the side chain takes millions of
// samples to decay, and ends up in the subnormal range.
constexpr Settings kLongTail{{100, 10, 100, -20, 2, 0, 0.1, 0.01, 0, 1}};

[[noreturn]] void fail(const char* message) {
  std::fprintf(stderr, "graph_bench: %s\n", message);
  std::exit(EXIT_FAILURE);
}

// Rates the graph at 48 kHz, applies every parameter and waits until the gain table
// matches the settings, so that processing runs in table mode.
template <typename Graph>
void configure(Graph& graph, const Settings& settings) {
  graph.set_rate(static_cast<std::int32_t>(kRate), settings.values[Ovrin::kPower],
                 settings.values[Ovrin::kAttack], settings.values[Ovrin::kRelease]);
  for (std::int32_t index = 0; index < Ovrin::kParameterCount; ++index)
    graph.apply(index, settings.values[index], kRate);
  graph.gain_compressor_filter.make_table_ready();
}

// Consecutive blocks of the noise, wrapping round at its end.
class NoiseBlocks {
 public:
  const double* next(std::int64_t frames) {
    const auto length = static_cast<std::size_t>(frames);
    if (position + length > signal.size()) position = 0;
    const double* block = signal.data() + position;
    position += length;
    return block;
  }

 private:
  const std::vector<double>& signal = bench_noise<double>();
  std::size_t position = 0;
};

// Seconds per unit of work (sample, table entry, ...): units per second, inverted.
benchmark::Counter seconds_per(double units_per_iteration) {
  return benchmark::Counter(units_per_iteration, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The graph's per-sample formula in one loop, with the settings the graph holds:
// power recursion, attack/release envelope, table lookup (same index arithmetic as
// the gain computer's table mode), gain, makeup and dry/wet. What the graph would
// cost without a pass, a buffer and a loop per filter; here the two recursions
// overlap instead of running one after the other.
//
// 1 - factor is computed once per block, the same number as computing it per
// sample, and the branch picks a pair: the subtraction stays off the envelope's
// loop-carried path. Written as c = p < e ? release : attack; (1 - c) * p + c * e,
// the compiler selects c without a branch and the loop runs about a quarter slower.
class FusedCompressor {
 public:
  explicit FusedCompressor(const CompressorGraph& graph)
      : memory(graph.power_filter.get_memory()),
        attack(graph.attack_release_filter.get_attack()),
        release(graph.attack_release_filter.get_release()),
        reciprocal(graph.gain_compressor_filter.get_threshold_reciprocal()),
        scale(static_cast<double>(graph.gain_compressor_filter.get_precision())),
        limit(std::min(static_cast<double>(graph.gain_compressor_filter.get_table_size()),
                       2147483648.0)),
        last(graph.gain_compressor_filter.get_table_size() - 1),
        table(graph.gain_compressor_filter.get_gain_table().data()),
        volume(graph.volume_filter.get_volume()),
        wet(graph.dry_wet_filter.get_dry_wet()) {}

  void process(const double* input, double* output, std::int64_t frames) {
    const double one_minus_memory = 1 - memory;
    const double one_minus_attack = 1 - attack;
    const double one_minus_release = 1 - release;
    const double dry = 1 - wet;
    double p = power;
    double e = envelope;
    for (std::int64_t j = 0; j < frames; ++j) {
      const double x = input[j];
      p = (one_minus_memory * x) * x + memory * p;
      if (p < e)
        e = one_minus_release * p + release * e;
      else
        e = one_minus_attack * p + attack * e;
      const double v = scale * (e * reciprocal);
      const bool inside = v > -1 && v < limit;
      const auto k = static_cast<std::int32_t>(inside ? v : 0);
      const double gain = table[inside ? static_cast<std::uint32_t>(k) : last];
      output[j] = ((gain * x) * volume) * wet + x * dry;
    }
    power = p;
    envelope = e;
  }

 private:
  const double memory, attack, release, reciprocal, scale, limit;
  const std::uint32_t last;
  const double* const table;
  const double volume, wet;
  double power = 0;
  double envelope = 0;
};

// The fused loop is only a fair limit if it computes what the graph computes.
// Runs one second of noise through both, in blocks of varying size so that the
// state carried between blocks is checked too.
void check_fused_matches_graph() {
  CompressorGraph graph;
  configure(graph, kSerial);
  FusedCompressor fused(graph);
  const std::vector<double>& input = bench_noise<double>();
  std::vector<double> expected(input.size());
  std::vector<double> actual(input.size());
  std::size_t position = 0;
  for (std::size_t block = 0; position < 48000; ++block) {
    const std::int64_t frames = kBlockSizes[block % kBlockSizes.size()];
    graph.process(input.data() + position, expected.data() + position, frames);
    fused.process(input.data() + position, actual.data() + position, frames);
    position += static_cast<std::size_t>(frames);
  }
  for (std::size_t j = 0; j < position; ++j)
    if (std::bit_cast<std::uint64_t>(expected[j]) != std::bit_cast<std::uint64_t>(actual[j])) {
      std::fprintf(stderr, "graph_bench: sample %zu: graph %.17g, fused %.17g\n", j, expected[j],
                   actual[j]);
      fail("the fused loop does not reproduce the graph's output bit for bit");
    }
}

void graph_table(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  CompressorGraph graph;
  configure(graph, kSerial);
  NoiseBlocks input;
  std::vector<double> output(static_cast<std::size_t>(frames));
  for (auto _ : state) {
    graph.process(input.next(frames), output.data(), frames);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] = seconds_per(static_cast<double>(frames));
}
BENCHMARK(graph_table)->ArgsProduct({kBlockSizes});

// The right channel is the noise half a second on, so the channels differ.
void stereo_table(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  Ovrin::StereoCompressorGraph graph;
  configure(graph, kSerial);
  NoiseBlocks left, right;
  right.next(24000);
  std::vector<double> out_left(static_cast<std::size_t>(frames)),
      out_right(static_cast<std::size_t>(frames));
  double* output[] = {out_left.data(), out_right.data()};
  for (auto _ : state) {
    const double* main[] = {left.next(frames), right.next(frames)};
    graph.process(main, output, frames);
    benchmark::DoNotOptimize(out_left.data());
    benchmark::DoNotOptimize(out_right.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_frame"] = seconds_per(static_cast<double>(frames));
}
BENCHMARK(stereo_table)->ArgsProduct({kBlockSizes});

void fused(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  CompressorGraph graph;
  configure(graph, kSerial);
  FusedCompressor compressor(graph);
  NoiseBlocks input;
  std::vector<double> output(static_cast<std::size_t>(frames));
  for (auto _ : state) {
    compressor.process(input.next(frames), output.data(), frames);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] = seconds_per(static_cast<double>(frames));
}
BENCHMARK(fused)->ArgsProduct({kBlockSizes});

// Direct mode: before every block the color is moved between two values, so that the
// settings are never still long enough for a table and the gain computer evaluates
// the curve for every sample. The setter call is timed with the block; it is a few
// atomic operations. direct_share is the fraction of blocks without a table.
void graph_direct(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  CompressorGraph graph;
  configure(graph, kSerial);
  NoiseBlocks input;
  std::vector<double> output(static_cast<std::size_t>(frames));
  std::int64_t direct_blocks = 0;
  bool bump = false;
  for (auto _ : state) {
    graph.apply(Ovrin::kColor, bump ? 0.11 : 0.1, kRate);
    bump = !bump;
    direct_blocks += graph.gain_compressor_filter.uses_table() ? 0 : 1;
    graph.process(input.next(frames), output.data(), frames);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_sample"] = seconds_per(static_cast<double>(frames));
  state.counters["direct_share"] =
      benchmark::Counter(static_cast<double>(direct_blocks), benchmark::Counter::kAvgIterations);
}
BENCHMARK(graph_direct)->Arg(32)->Arg(256)->Arg(4096);

// The gain computer with the settings of the rebuild benchmarks.
struct QuietGain : Ovrin::GainColoredCompressorFilter<double> {
  QuietGain()
      : Ovrin::GainColoredCompressorFilter<double>(1, CompressorGraph::kTableSize,
                                                   CompressorGraph::kTablePrecision) {
    set_ratio(4);
    set_softness(1);
    set_color(0.1);
    set_quality(0.01);
    make_table_ready();
  }
};

// The plain curve formula over the whole table, reading the settings for every
// entry: how every table was computed before the grid, the cache and the
// shortcuts.
void reference_rebuild(const QuietGain& gain, std::vector<double>& table) {
  const auto precision = static_cast<double>(gain.get_precision());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double u = static_cast<double>(i) / precision;
    if (u == 0) {
      table[i] = 1;
      continue;
    }
    const double level = 10 * std::log10(u);
    const double level_squared = level * level;
    const double a = std::sqrt(gain.get_softness() + level_squared);
    const double ratio = gain.get_ratio();
    const double compressor = std::pow(10.0, ((ratio - 1) * ((a + level) / -40)) / ratio);
    table[i] = compressor + std::exp(-(gain.get_quality() * level_squared)) * gain.get_color();
  }
}

template <typename Table>
void expect_table_is_the_curve(const QuietGain& gain, const Table& table) {
  const auto precision = static_cast<double>(gain.get_precision());
  for (std::size_t i = 0; i < table.size(); ++i)
    if (std::bit_cast<std::uint64_t>(table[i]) !=
        std::bit_cast<std::uint64_t>(gain.compute_gain(static_cast<double>(i) / precision)))
      fail("a rebuilt table entry differs from the curve at its grid point");
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

enum class Rebuild { Reference, Computed, Cached };

// "computed" takes a ratio not used before every time, so that no table is found;
// "cached" moves between two ratios whose tables stay shared by a second filter.
void table_rebuild(benchmark::State& state, Rebuild kind) {
  QuietGain gain, holder;
  std::vector<double> reference(gain.get_table_size());
  double ratio = 4;
  holder.set_ratio(5);
  holder.make_table_ready();
  bool flip = false;
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) {
    if (kind == Rebuild::Reference) {
      reference_rebuild(gain, reference);
    } else {
      if (kind == Rebuild::Computed) ratio = std::nextafter(ratio, 100.0);
      if (kind == Rebuild::Cached) ratio = (flip = !flip) ? 5 : 4;
      gain.set_ratio(ratio);
      gain.make_table_ready();
    }
    benchmark::ClobberMemory();
  }
  const double cpu = process_cpu_seconds() - cpu_start;
  if (kind == Rebuild::Reference)
    expect_table_is_the_curve(gain, reference);
  else
    expect_table_is_the_curve(gain, gain.get_gain_table());
  state.counters["per_rebuild"] = seconds_per(1);
  state.counters["cpu_per_rebuild"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["per_entry"] = seconds_per(static_cast<double>(gain.get_table_size()));
}
BENCHMARK_CAPTURE(table_rebuild, reference, Rebuild::Reference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(table_rebuild, computed, Rebuild::Computed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(table_rebuild, cached, Rebuild::Cached)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A ratio not used before, then the table made ready, as activation does: the
// fill on this thread and idle pool workers, and the sharing. cpu_per_rebuild is
// the whole process's CPU time per change.
void rebuild_job(benchmark::State& state, double color) {
  Ovrin::GainColoredCompressorFilter<double> gain(1, CompressorGraph::kTableSize,
                                                  CompressorGraph::kTablePrecision);
  gain.set_softness(1);
  gain.set_color(color);
  gain.set_quality(0.01);
  gain.make_table_ready();
  double ratio = 2;
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) {
    ratio = std::nextafter(ratio, 100.0);
    gain.set_ratio(ratio);
    gain.make_table_ready();
  }
  const double cpu = process_cpu_seconds() - cpu_start;
  state.counters["per_rebuild"] = seconds_per(1);
  state.counters["cpu_per_rebuild"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(rebuild_job, colored, 0.1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(rebuild_job, uncolored, 0.0)->Unit(benchmark::kMillisecond)->UseRealTime();

enum class Signal {
  Noise,
  Tail,
};

double subnormal_share(const double* block, std::int64_t frames) {
  const auto count = std::count_if(block, block + frames,
                                   [](double v) { return std::fpclassify(v) == FP_SUBNORMAL; });
  return static_cast<double>(count) / static_cast<double>(frames);
}

// Noise, or the silence after a full-scale burst, through the full graph in blocks
// of 256. In silence the power and the envelope decay geometrically and, once below
// the smallest normal double, do not reach zero: m * p rounds back to p, so they
// stay subnormal for good. `flush` sets flush-to-zero and denormals-are-zero for the
// timed loop only. subnormal_share is the share of subnormal envelope samples in
// the last block.
void graph_signal(benchmark::State& state, Signal signal, bool flush) {
  constexpr std::int64_t frames = 256;
  CompressorGraph graph;
  configure(graph, kLongTail);
  std::vector<double> output(frames);
  const std::vector<double> silence(frames, 0.0);
  if (signal == Signal::Tail) {
    const std::vector<double> burst(frames, 1.0);
    for (int block = 0; block < 200; ++block) graph.process(burst.data(), output.data(), frames);
    const double* envelope = graph.attack_release_filter.get_output_buffer(0);
    for (int block = 0; block < 100000 && subnormal_share(envelope, frames) < 1; ++block)
      graph.process(silence.data(), output.data(), frames);
    if (subnormal_share(envelope, frames) < 1)
      fail("the tail after the burst never turned subnormal");
  }
  NoiseBlocks noise_blocks;
  constexpr unsigned kFlushToZero = 0x8000;
  constexpr unsigned kDenormalsAreZero = 0x0040;
  const unsigned control = _mm_getcsr();
  if (flush) _mm_setcsr(control | kFlushToZero | kDenormalsAreZero);
  for (auto _ : state) {
    graph.process(signal == Signal::Tail ? silence.data() : noise_blocks.next(frames),
                  output.data(), frames);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  _mm_setcsr(control);
  state.counters["per_sample"] = seconds_per(static_cast<double>(frames));
  state.counters["subnormal_share"] =
      subnormal_share(graph.attack_release_filter.get_output_buffer(0), frames);
}
BENCHMARK_CAPTURE(graph_signal, noise, Signal::Noise, false);
BENCHMARK_CAPTURE(graph_signal, tail, Signal::Tail, false);
BENCHMARK_CAPTURE(graph_signal, tail_ftz, Signal::Tail, true);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  check_fused_matches_graph();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
