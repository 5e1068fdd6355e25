// The compressor graph on the audio path: once the longest block has been seen,
// processing and automating every parameter allocate nothing. In the real-time
// sanitizer build the same loop runs inside a checked function, which also
// catches locks and blocking system calls.
#include "AllocationCounter.h"
#include "support/Realtime.h"
#include "plugin/CompressorGraph.h"

#include <gtest/gtest.h>

#include <cmath>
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
