// The compressor graph on the audio path: once the longest block has been seen,
// processing and automating every parameter allocate nothing, also while shared
// tables are published to and dropped by many instances. In the real-time
// sanitizer build the same loops run inside checked functions, which also
// catch locks and blocking system calls; the thread sanitizer build checks the
// hand-over of tables between workers and audio threads.
#include "AllocationCounter.h"
#include "support/Realtime.h"
#include "plugin/CompressorGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {
struct AudioBlock {
  Ovrin::CompressorGraph& graph;
  const double* in;
  double* out;
  std::int64_t frames;
  int block_index;
};

// One host block: automate every parameter (curve parameters restart the
// table rebuild), then process.
void audio_callback(const AudioBlock& b) OVRIN_NONBLOCKING {
  const double phase = static_cast<double>(b.block_index % 50) / 50.0;
  const double values[Ovrin::kParameterCount] = {
      100 * phase, 1 + 99 * phase, 100 - 99 * phase,    -40 * phase, 1.5 + 98 * phase,
      -4 * phase,  phase - 0.5,    0.01 + 0.19 * phase, 40 * phase,  phase};
  for (std::int32_t i = 0; i < Ovrin::kParameterCount; ++i) b.graph.apply(i, values[i], 48000);
  b.graph.process(b.in, b.out, b.frames);
}
}  // namespace

TEST(RealtimeGraph, ProcessingAndAutomationAllocateNothingInSteadyState) {
  Ovrin::CompressorGraph graph;
  graph.set_rate(48000, 10, 10, 10);
  std::vector<double> in(4096), out(4096);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5 * std::sin(static_cast<double>(i) * 0.05);
  graph.process(in.data(), out.data(), 4096);  // the longest block: buffers grow once

  const OvrinTest::ThreadAllocations allocations;
  const std::int64_t sizes[] = {4096, 1, 64, 333, 4096, 0, 17};
  for (int block = 0; block < 2000; ++block)
    audio_callback({graph, in.data(), out.data(), sizes[block % 7], block});
  EXPECT_EQ(allocations.count(), 0);
  graph.gain_compressor_filter.make_table_ready();
}

namespace {
struct Session {
  std::vector<std::unique_ptr<Ovrin::CompressorGraph>>& graphs;
  const double* in;
  double* out;
  int block_index;
};

// One audio thread's block for every instance: two in three move a curve
// setting through a few values shared between instances, standing still now
// and then for longer than a still span, so that tables are published, taken,
// shared and dropped while blocks run.
void session_callback(const Session& s) OVRIN_NONBLOCKING {
  constexpr std::int64_t kFrames = 256;
  const int phase = s.block_index % 60;  // moving for 40 blocks, then still for 20
  for (std::size_t i = 0; i < s.graphs.size(); ++i) {
    Ovrin::CompressorGraph& graph = *s.graphs[i];
    if (i % 3 != 0 && phase < 40) {
      const double step = static_cast<double>((s.block_index + static_cast<int>(i)) % 4);
      graph.apply(i % 3 == 1 ? Ovrin::kSlope : Ovrin::kColor, i % 3 == 1 ? 2 + step : 0.1 * step,
                  48000);
    }
    graph.process(s.in, s.out, kFrames);
  }
}
}  // namespace

TEST(RealtimeGraph, SixtyFourInstancesShareTablesWhileSettingsMove) {
  std::vector<std::unique_ptr<Ovrin::CompressorGraph>> graphs;
  for (int i = 0; i < 64; ++i) {
    graphs.push_back(std::make_unique<Ovrin::CompressorGraph>());
    Ovrin::CompressorGraph& graph = *graphs.back();
    graph.set_rate(48000, 10, 10, 10);
    graph.apply(Ovrin::kThreshold, -20, 48000);
    graph.apply(Ovrin::kSlope, 2, 48000);
    graph.prepare(256);
    graph.gain_compressor_filter.make_table_ready();
  }
  std::vector<double> in(256), out(256);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5 * std::sin(static_cast<double>(i) * 0.05);

  std::thread audio([&] {
    const OvrinTest::ThreadAllocations allocations;
    for (int block = 0; block < 300; ++block) {
      session_callback({graphs, in.data(), out.data(), block});
      if (block % 60 == 59) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(allocations.count(), 0);
  });
  audio.join();

  // Every instance ends with the table of its own settings, the instances
  // with equal settings with one table between them.
  for (auto& graph : graphs) graph->gain_compressor_filter.make_table_ready();
  for (std::size_t i = 3; i < graphs.size(); ++i) {
    const auto& gain = graphs[i]->gain_compressor_filter;
    const auto& twin = graphs[i % 12]->gain_compressor_filter;  // the same settings
    EXPECT_EQ(gain.get_gain_table().data(), twin.get_gain_table().data()) << i;
    const auto table = gain.get_gain_table();
    for (std::size_t k = 0; k < table.size(); k += 997)
      ASSERT_EQ(table[k], gain.compute_gain(static_cast<double>(k) / 64)) << i << " " << k;
  }
  graphs.clear();
  Ovrin::GainTableCache::instance().reclaim();
  EXPECT_LE(Ovrin::GainTableCache::instance().table_count(), Ovrin::GainTableCache::kUnusedKept);
}
