// The stereo graph on the audio path: once the longest block has been seen,
// processing, automating every parameter and switching detection between the
// main input, a stereo sidechain, a mono one and none allocate nothing. In the
// real-time sanitizer build the loop runs inside a checked function, which
// also catches locks and blocking system calls.
#include "AllocationCounter.h"
#include "support/Realtime.h"
#include "plugin/CompressorParameters.h"
#include "plugin/StereoCompressorGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
struct StereoBlock {
  Ovrin::StereoCompressorGraph& graph;
  const double* const* main;
  double* const* out;
  const double* const* sidechain;
  std::int64_t frames;
  int block_index;
};

// One host block: every parameter somewhere in its range (curve parameters
// restart the table rebuild), the detection switched, then the block.
void audio_callback(const StereoBlock& b) OVRIN_NONBLOCKING {
  const double phase = static_cast<double>(b.block_index % 50) / 50.0;
  for (std::int32_t i = 0; i < Ovrin::kParameterCount; ++i) {
    const Ovrin::ParameterDeclaration& p =
        Ovrin::kParameterDeclarations[static_cast<std::size_t>(i)];
    b.graph.apply(i, p.min + phase * (p.max - p.min), 48000);
  }
  b.graph.apply(Ovrin::kSidechain, b.block_index % 3 == 0 ? 0 : 1, 48000);
  b.graph.process(b.main, b.out, b.frames, b.block_index % 4 == 0 ? nullptr : b.sidechain,
                  b.block_index % 3);
}
}  // namespace

TEST(RealtimeGraph, TheStereoGraphAllocatesNothingInSteadyState) {
  Ovrin::StereoCompressorGraph graph;
  graph.set_rate(48000, 10, 10, 10);
  graph.prepare(4096);  // the longest block: buffers grow once, here
  std::vector<double> left(4096), right(4096), key(4096), out_left(4096), out_right(4096);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = 0.5 * std::sin(static_cast<double>(i) * 0.05);
    right[i] = 0.3 * std::sin(static_cast<double>(i) * 0.07);
    key[i] = 0.9 * std::sin(static_cast<double>(i) * 0.01);
  }
  const double* main[] = {left.data(), right.data()};
  const double* sidechain[] = {key.data(), left.data()};
  double* out[] = {out_left.data(), out_right.data()};

  const OvrinTest::ThreadAllocations allocations;
  const std::int64_t sizes[] = {4096, 1, 64, 333, 4096, 0, 17};
  for (int block = 0; block < 2000; ++block)
    audio_callback({graph, main, out, sidechain, sizes[block % 7], block});
  EXPECT_EQ(allocations.count(), 0);
  graph.gain_compressor_filter.make_table_ready();
}
