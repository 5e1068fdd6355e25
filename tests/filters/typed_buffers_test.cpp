// Per-port buffers, their history across blocks, zero-copy inputs and sample
// conversion.
#include "TestFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

using namespace OvrinTest;

namespace {
// Starting at 1 keeps every sample nonzero, so a 0 in a recorded history can only mean that
// nothing came before it.
std::vector<double> ramp(std::size_t n) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), 1.0);
  return v;
}
}  // namespace

TEST(TypedBuffers, OutputHistoryHoldsTheEndOfThePreviousBlockWhateverTheLengths) {
  // First allocation, shorter, equal, reallocation, shorter: history 3 reads
  // the last three samples before every block (zeros at first).
  SequenceSource<> source(ramp(3000));
  Recorder middle(1, 1, 0, 3), sink(1, 0);
  middle.connect_input(0, &source, 0);
  sink.connect_input(0, &middle, 0);
  set_rates(1000, source, middle, sink);

  std::vector<double> expected;
  std::int64_t written = 0;
  for (std::int64_t length : {512, 256, 256, 1024, 100, 1, 2}) {
    // Sample k has the value k + 1. Before the second block, written is 512 and the history is
    // 510, 511, 512. Before the last one it is 2147, 2148, 2149, which spans two blocks because
    // the block before held a single frame.
    for (std::int64_t k = written - 3; k < written; ++k)
      expected.push_back(k < 0 ? 0.0 : static_cast<double>(k + 1));
    sink.process(length);
    written += length;
  }
  EXPECT_EQ(middle.output_history_seen, expected);
}

TEST(TypedBuffers, RebuildRestartsTheHistoryAtZero) {
  SequenceSource<> source(ramp(10));
  Recorder middle(1, 1, 0, 1), sink(1, 0);
  middle.connect_input(0, &source, 0);
  sink.connect_input(0, &middle, 0);
  set_rates(1000, source, middle, sink);
  sink.process(4);
  // Without the restart, the second block would see 4, the last sample of the first block, as its
  // history.
  middle.rebuild();
  sink.process(4);
  EXPECT_EQ(middle.output_history_seen, (std::vector<double>{0.0, 0.0}));
}

// Cleared in place, an own input copy and an output both restart their history
// at zero, as after a rebuild, in the buffers they had.
TEST(TypedBuffers, ClearingHistoriesInPlaceKeepsTheBuffers) {
  SequenceSource<> source(ramp(20));
  // The source keeps no history, so asking for two samples of it forces an input copy of its own;
  // the output keeps one sample.
  Recorder copy(1, 1, 2, 1), in_place(1, 0);
  copy.connect_input(0, &source, 0);
  in_place.connect_input(0, &copy, 0);
  set_rates(1000, source, copy, in_place);
  in_place.process(6);
  const double* input = copy.input_pointer(0);
  const double* output = copy.get_output_buffer(0);
  copy.clear_histories();
  // This block is shorter than the first, so growth gives the buffers no reason to move and the
  // pointers can be compared.
  in_place.process(4);
  EXPECT_EQ(copy.input_pointer(0), input);
  EXPECT_EQ(copy.get_output_buffer(0), output);
  // The second block's input history and output history read zeros.
  EXPECT_EQ(std::vector<double>(copy.seen.begin() + 8, copy.seen.begin() + 10),
            (std::vector<double>{0.0, 0.0}));
  // One entry per block: the first is zero because nothing preceded it, the second only because of
  // the clearing; otherwise it would be 6.
  EXPECT_EQ(copy.output_history_seen, (std::vector<double>{0.0, 0.0}));
}

TEST(TypedBuffers, SameTypeInputIsReadInPlace) {
  SequenceSource<> source(ramp(8));
  // Both ends use double and the sink asks for no history, so there is nothing to convert or keep
  // and no copy is needed.
  Recorder sink(1, 0);
  sink.connect_input(0, &source, 0);
  set_rates(1000, source, sink);
  sink.process(4);
  EXPECT_EQ(sink.input_pointer(0), source.get_output_buffer(0));
  EXPECT_FALSE(sink.has_input_storage(0));
}

TEST(TypedBuffers, InputNeedingMoreHistoryThanItsSourceKeepsItsOwnCopy) {
  SequenceSource<> source(ramp(20));  // keeps no history
  Recorder sink(1, 0, 2);
  sink.connect_input(0, &source, 0);
  set_rates(1000, source, sink);
  sink.process(3);
  sink.process(5);  // grows: the history must survive the reallocation
  sink.process(1);
  EXPECT_TRUE(sink.has_input_storage(0));
  EXPECT_NE(sink.input_pointer(0), source.get_output_buffer(0));
  // Each group is two samples of history followed by the block itself: the second block delivers 4
  // to 8 and is preceded by 2, 3, the end of the first.
  EXPECT_EQ(sink.seen,
            (std::vector<double>{0, 0, 1, 2, 3, /**/ 2, 3, 4, 5, 6, 7, 8, /**/ 7, 8, 9}));
}

TEST(TypedBuffers, InputsOfAnotherTypeAreConverted) {
  SequenceSource<float> source({0.1f, -0.5f});
  Recorder sink(1, 0);
  sink.connect_input(0, &source, 0);
  set_rates(1000, source, sink);
  sink.process(2);
  // Widening 0.1f to double does not give the double 0.1, so the expected value takes the same
  // cast; -0.5 is exact in both types.
  EXPECT_EQ(sink.seen, (std::vector<double>{static_cast<double>(0.1f), -0.5}));
  EXPECT_TRUE(sink.has_input_storage(0));
}

TEST(TypedBuffers, PortCountChangeReleasesBuffersOnlyWhenTheCountChanges) {
  SequenceSource<> source(ramp(8));
  Recorder sink(1, 0, 1);
  sink.connect_input(0, &source, 0);
  set_rates(1000, source, sink);
  sink.process(2);
  // Setting the count it already has must change nothing, so the history copy made by the pull
  // survives.
  sink.set_input_port_count(1);
  EXPECT_TRUE(sink.has_input_storage(0));
  EXPECT_EQ(sink.connected_source(0), &source);
  sink.set_input_port_count(2);
  EXPECT_FALSE(sink.has_input_storage(0));
  EXPECT_EQ(sink.connected_source(0), &source);  // connections below the count stay
  EXPECT_EQ(sink.connected_source(1), nullptr);
}

TEST(TypedBuffers, AHugeBlockFailsAsOutOfMemoryAndKeepsThePreviousBuffer) {
  SequenceSource<> source(ramp(4));
  Recorder sink(1, 0);
  sink.connect_input(0, &source, 0);
  // Equal rates pass the frame count on unscaled, so the source itself is asked for the huge block
  // below.
  set_rates(1, source, sink);
  sink.process(4);
  const double* before = source.get_output_buffer(0);
  // More frames than the address space holds: the request must fail cleanly.
  EXPECT_THROW(sink.process(std::numeric_limits<std::int64_t>::max()), std::bad_alloc);
  // The failed request must leave the old buffer in place, so it may not be given up before a new
  // one is obtained.
  EXPECT_EQ(source.get_output_buffer(0), before);
}

using Convert = Ovrin::TypedBaseFilter<double>;

// Integers are divided by 2 to the power of their width less one: 16384 / 32768 = 0.5, and 2^30 /
// 2^31 = 0.5 for 32 bits. The negative limit gives exactly -1.
TEST(SampleConversion, IntegerFullScaleMapsToMinusOneUpToJustBelowOne) {
  const std::int16_t i16[] = {-32768, 16384, 32767, 0};
  const std::int32_t i32[] = {1073741824, std::numeric_limits<std::int32_t>::min()};
  const std::int64_t i64[] = {std::numeric_limits<std::int64_t>::min(), std::int64_t{1} << 62};
  const float f32[] = {0.1f};
  double out[4] = {};

  Convert::convert_samples(i16, out, 4, 0, 1);
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(out[1], 0.5);
  EXPECT_EQ(out[2], 32767.0 / 32768.0);
  EXPECT_LT(out[2], 1.0);
  // The expected pair is the reverse of what the 16-bit call left in out, so a conversion that
  // wrote nothing would fail here.
  Convert::convert_samples(i32, out, 2, 0, 1);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], -1.0);
  Convert::convert_samples(i64, out, 2, 0, 1);
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(out[1], 0.5);
  // Floating-point samples are only widened, not scaled by a full-scale value.
  Convert::convert_samples(f32, out, 1, 0, 1);
  EXPECT_EQ(out[0], static_cast<double>(0.1f));
  EXPECT_NE(out[0], 0.1);
}

TEST(SampleConversion, OffsetAndStridePickSamplesAndZeroCountWritesNothing) {
  const double interleaved[] = {0, 10, 1, 11, 2, 12};
  double out[3] = {-1, -1, -1};
  // Three samples from offset 1 in steps of 2 read the indices 1, 3 and 5, the second channel of
  // the interleaved pairs.
  Convert::convert_samples(interleaved, out, 3, 1, 2);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{10, 11, 12}));
  double untouched[1] = {-7};
  Convert::convert_samples(interleaved, untouched, 0, 0, 1);
  EXPECT_EQ(untouched[0], -7);
}
