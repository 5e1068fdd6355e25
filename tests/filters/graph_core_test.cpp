// Ports, connections, rates and the pull pass of the graph core.
#include "TestFilters.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace OvrinTest;

namespace {
template <typename F>
std::string runtime_error_message(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no exception)";
}

const char* const kRateMismatch =
    "Input sample rate from this filter must be equal to the output sample rate of the connected "
    "filter";
const char* const kOutputRateZero =
    "Output sampling rate is 0, must be non 0 to compute the needed size for filters processing";
}  // namespace

TEST(GraphCore, ConnectInputChecksPortsBeforeStoringAndRatesAfter) {
  SequenceSource<> a({1}, 2), b({2});
  Recorder sink(2, 0);
  sink.connect_input(0, &a, 1);

  struct Case {
    std::int32_t input_port, source_port;
    const char* message;
  };
  const Case cases[] = {
      {0, 2, "Output port does not exist for this filter"},
      {0, -1, "Output port does not exist for this filter"},
      {2, 0, "Input port doesn't exist for this filter"},
      {-1, 0, "Input port doesn't exist for this filter"},
      {5, 7,
       "Output port does not exist for this filter"},  // both bad: the output port is reported
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime_error_message([&] { sink.connect_input(c.input_port, &b, c.source_port); }),
              c.message)
        << c.input_port << " <- " << c.source_port;
    EXPECT_EQ(sink.connected_source(0), &a);
    EXPECT_EQ(sink.connected_port(0), 1);
  }

  // A rate mismatch throws, yet the connection is made and a pass pulls through it.
  set_rates(48000, b);
  EXPECT_EQ(runtime_error_message([&] { sink.connect_input(1, &b, 0); }), kRateMismatch);
  EXPECT_EQ(sink.connected_source(1), &b);
  set_rates(48000, a, sink);
  sink.process(3);
  EXPECT_EQ(b.blocks, 1);
}

TEST(GraphCore, RatesDefaultTheOutputToTheInputRate) {
  Recorder f(1, 1);
  f.set_input_rate(44100);
  EXPECT_EQ(f.get_input_rate(), 44100);
  EXPECT_EQ(f.get_output_rate(), 44100);
  f.set_output_rate(22050);
  f.set_input_rate(96000);
  EXPECT_EQ(f.get_output_rate(), 22050);
}

TEST(GraphCore, ZeroFramesDoNothingEvenOnABrokenGraph) {
  Recorder unconnected(1, 1);  // rates 0, input unconnected
  EXPECT_NO_THROW(unconnected.process(0));
  EXPECT_EQ(unconnected.blocks, 0);
}

TEST(GraphCore, OutputRateZeroIsReportedBeforeAnySourceRuns) {
  SequenceSource<> source({1, 2, 3});
  Recorder sink(1, 0);
  sink.connect_input(0, &source, 0);
  source.set_input_rate(100);
  EXPECT_EQ(runtime_error_message([&] { sink.process(2); }), kOutputRateZero);
  EXPECT_EQ(source.blocks, 0);
}

TEST(GraphCore, UnconnectedPortIsReportedAfterLowerPortsWereFed) {
  SequenceSource<> source({1, 2, 3});
  Recorder sink(12, 0);
  sink.connect_input(0, &source, 0);
  for (std::int32_t port = 1; port < 11; ++port) sink.connect_input(port, &source, 0);
  set_rates(10, source, sink);
  for (int pass = 1; pass <= 2; ++pass) {
    EXPECT_EQ(runtime_error_message([&] { sink.process(2); }), "Input port 11 is not connected");
    EXPECT_EQ(source.blocks, pass);  // the next pass marks the graph again
    EXPECT_EQ(sink.blocks, 0);
  }
}

TEST(GraphCore, ASharedSourceRunsOncePerPass) {
  SequenceSource<> source({1, 2, 3, 4});
  Recorder left(1, 1), right(2, 1), sink(2, 0);
  left.connect_input(0, &source, 0);
  right.connect_input(0, &source, 0);
  right.connect_input(1, &source, 0);  // two ports of one consumer
  sink.connect_input(0, &left, 0);
  sink.connect_input(1, &right, 0);
  set_rates(48000, source, left, right, sink);

  sink.process(2);
  sink.process(2);
  EXPECT_EQ(source.blocks, 2);
  EXPECT_EQ(left.blocks, 2);
  EXPECT_EQ(right.blocks, 2);
  EXPECT_EQ(sink.seen, (std::vector<double>{1, 2, 3, 4}));
}

// A ready pass runs the sources alone and readies every other buffer, for a
// caller that computes the blocks itself; what the caller writes there is
// what the next pull finds, its history included. Walked first, then
// replayed from the walk a normal pull recorded.
TEST(GraphCore, AReadyPassRunsOnlyTheSourcesAndLeavesTheOtherBlocksToTheCaller) {
  SequenceSource<> source({1, 2, 3, 4, 5, 6, 7, 8});
  Recorder middle(1, 1, 0, 1), sink(1, 0);
  middle.connect_input(0, &source, 0);
  sink.connect_input(0, &middle, 0);
  set_rates(48000, source, middle, sink);

  sink.ready_pass(2);  // walks
  EXPECT_EQ(source.blocks, 1);
  EXPECT_EQ(middle.blocks + sink.blocks, 0);
  EXPECT_EQ(sink.input_pointer(0), middle.get_output_buffer(0)) << "read in place, readied";
  middle.block_output(0)[0] = 10;
  middle.block_output(0)[1] = 20;

  sink.process(2);
  EXPECT_EQ(middle.output_history_seen, (std::vector<double>{20}));
  EXPECT_EQ(sink.seen, (std::vector<double>{3, 4}));

  sink.ready_pass(2);  // replays
  EXPECT_EQ(source.blocks, 3);
  EXPECT_EQ(middle.blocks, 1);
  EXPECT_EQ(sink.blocks, 1);
  EXPECT_EQ(source.requested, (std::vector<std::int64_t>{2, 2, 2}));
}

TEST(GraphCore, SourcesAreAskedForFramesScaledByTheConsumersRates) {
  struct Case {
    std::int32_t input_rate, output_rate;
    std::int64_t frames, expected;
  };
  for (const Case& c : {Case{1, 2, 5, 2}, Case{3, 4, 10, 7}, Case{48000, 48000, 256, 256}}) {
    SequenceSource<> source({});
    Recorder sink(1, 0);
    sink.connect_input(0, &source, 0);
    source.set_input_rate(c.input_rate);
    sink.set_input_rate(c.input_rate);
    sink.set_output_rate(c.output_rate);
    sink.process(c.frames);
    ASSERT_EQ(source.requested.size(), 1u);
    EXPECT_EQ(source.requested[0], c.expected) << c.input_rate << "/" << c.output_rate;
  }
}

// Repeated pulls replay the first one's order; each change below, made between
// pulls, must be seen by the next pull as if the graph were walked afresh.
TEST(GraphCore, RepeatedPullsFollowEveryChangeMadeBetweenThem) {
  SequenceSource<> a({1, 2, 3, 4, 5, 6}), b({10, 20, 30, 40});
  SequenceSource<float> narrow({100, 200, 300, 400});
  Recorder middle(1, 1), sink(1, 0);
  middle.connect_input(0, &a, 0);
  sink.connect_input(0, &middle, 0);
  set_rates(48000, a, b, narrow, middle, sink);
  sink.process(2);
  sink.process(2);
  EXPECT_EQ(sink.seen, (std::vector<double>{1, 2, 3, 4}));

  middle.connect_input(0, &b, 0);  // another source of the same type, read in place
  sink.process(2);
  middle.connect_input(0, &narrow, 0);  // one converted into the filter's own storage
  sink.process(2);
  sink.process(2);
  middle.connect_input(0, &a, 0);  // back in place
  sink.process(2);
  EXPECT_EQ(sink.seen, (std::vector<double>{1, 2, 3, 4, 10, 20, 100, 200, 300, 400, 5, 6}));
  EXPECT_EQ(a.blocks, 3);
  EXPECT_EQ(b.blocks, 1);
  EXPECT_EQ(narrow.blocks, 2);

  // A source taken out of the graph may be destroyed before the next pull
  // (the address sanitizer build sees any look at it).
  auto gone = std::make_unique<SequenceSource<>>(std::vector<double>{7, 8, 9, 10});
  set_rates(48000, *gone);
  middle.connect_input(0, gone.get(), 0);
  sink.process(2);
  sink.process(2);
  middle.connect_input(0, &b, 0);
  gone.reset();
  sink.process(2);
  EXPECT_EQ(std::vector<double>(sink.seen.end() - 6, sink.seen.end()),
            (std::vector<double>{7, 8, 9, 10, 30, 40}));

  // A port added without a connection fails every pull, not only the first.
  middle.set_input_port_count(2);
  for (int pull = 0; pull < 2; ++pull)
    EXPECT_EQ(runtime_error_message([&] { sink.process(2); }), "Input port 1 is not connected");
  middle.set_input_port_count(1);

  // Rates that differ scale the frames asked of the sources, pull after pull.
  b.requested.clear();
  middle.set_output_rate(96000);
  set_rates(96000, sink);
  sink.process(4);
  sink.process(4);
  EXPECT_EQ(b.requested, (std::vector<std::int64_t>{2, 2}));
}
