// Reading and writing caller-owned arrays, planar and interleaved, streamed.
#include "TestFilters.h"
#include "filters/PointerFilters.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace OvrinTest;
using Ovrin::InPointerFilter;
using Ovrin::OutPointerFilter;

namespace {
// Copies `in` through a two-channel source and sink in blocks of `block`.
struct Passthrough {
  InPointerFilter<double> source;
  OutPointerFilter<double> sink;
  Passthrough(const double* in, std::int32_t outer, std::int64_t inner, double* out,
              bool interleaved)
      : source(in, outer, inner, interleaved), sink(out, outer, inner, interleaved) {
    sink.connect_input(0, &source, 0);
    sink.connect_input(1, &source, 1);
    set_rates(48000, source, sink);
  }
};
}  // namespace

TEST(PointerFilters, PlanarAndInterleavedChannelsLandOnTheirPorts) {
  const double planar[] = {0, 1, 2, 3, 10, 11, 12, 13};
  const double interleaved[] = {0, 10, 1, 11, 2, 12};
  for (bool is_interleaved : {false, true}) {
    const double* in = is_interleaved ? interleaved : planar;
    const std::int32_t outer = is_interleaved ? 3 : 2;
    const std::int64_t inner = is_interleaved ? 2 : 4;
    const std::int64_t frames = is_interleaved ? 3 : 4;
    InPointerFilter<double> source(in, outer, inner, is_interleaved);
    Recorder port0(1, 1), port1(1, 1), sink(2, 0);
    port0.connect_input(0, &source, 0);
    port1.connect_input(0, &source, 1);
    sink.connect_input(0, &port0, 0);
    sink.connect_input(1, &port1, 0);
    set_rates(48000, source, port0, port1, sink);
    sink.process(frames);
    std::vector<double> expected0(static_cast<std::size_t>(frames)), expected1(expected0.size());
    std::iota(expected0.begin(), expected0.end(), 0.0);
    std::iota(expected1.begin(), expected1.end(), 10.0);
    EXPECT_EQ(port0.seen, expected0) << is_interleaved;
    EXPECT_EQ(port1.seen, expected1) << is_interleaved;
  }
}

TEST(PointerFilters, StreamingPadsTheSourceAndDropsAtTheSinkWithoutTouchingOutside) {
  // 1000 frames of two channels in blocks of 256: starts 0, 256, 512, 768; the
  // fourth block has 232 frames inside; later blocks read silence, write nothing.
  for (bool interleaved : {false, true}) {
    const std::int64_t frames = 1000;
    std::vector<double> in(2 * frames);
    std::iota(in.begin(), in.end(), 1.0);
    const std::vector<double> original = in;
    std::vector<double> out(2 * frames + 2, -1.0);  // guards on both sides
    Passthrough p(in.data(), interleaved ? 1000 : 2, interleaved ? 2 : 1000, out.data() + 1,
                  interleaved);
    for (int block = 0; block < 5; ++block) p.sink.process(256);
    EXPECT_EQ(std::vector<double>(out.begin() + 1, out.end() - 1), in) << interleaved;
    EXPECT_EQ(out.front(), -1.0);
    EXPECT_EQ(out.back(), -1.0);
    // Whole blocks are read in place; the padded one must not be built there.
    EXPECT_EQ(in, original) << interleaved;
  }
}

TEST(PointerFilters, ShortArrayEndsInZerosAndSetBufferRewinds) {
  const double three[] = {1, 2, 3};
  InPointerFilter<double> source(three, 1, 3, false);
  Recorder sink(1, 0);
  sink.connect_input(0, &source, 0);
  set_rates(8000, source, sink);
  sink.process(5);
  sink.process(2);  // position is past the end: silence
  const double other[] = {7, 8};
  source.set_buffer(other, 2);
  sink.process(2);
  EXPECT_EQ(sink.seen, (std::vector<double>{1, 2, 3, 0, 0, 0, 0, 7, 8}));
}

TEST(PointerFilters, NullArrayOfNoFramesIsSilenceAndWritesNothing) {
  Passthrough p(nullptr, 2, 0, nullptr, false);
  EXPECT_NO_THROW(p.sink.process(64));
}
