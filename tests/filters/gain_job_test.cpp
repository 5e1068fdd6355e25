// The gain computer's background table rebuild: direct evaluation while it
// runs, restarts, no lost settings, and a destructor that waits for it.
#include "TestFilters.h"
#include "filters/GainColoredCompressorFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace OvrinTest;
using Ovrin::GainColoredCompressorFilter;

namespace {
std::atomic<long> rebuilds_started{0};
std::atomic<long> rebuilds_finished{0};

// The real curve, whose rebuilds wait while `hold` is set and are counted, so
// that a test can keep a rebuild running as long as it needs.
class HeldCurve : public GainColoredCompressorFilter<double> {
 public:
  HeldCurve(std::uint32_t size, std::uint32_t entries_per_unit)
      : GainColoredCompressorFilter<double>(1, size, entries_per_unit) {}
  ~HeldCurve() override { finish_rebuild(); }
  void recompute_table() override {
    if (std::this_thread::get_id() != owner) {
      ++rebuilds_started;
      while (hold.load()) std::this_thread::yield();
    }
    GainColoredCompressorFilter<double>::recompute_table();
    if (std::this_thread::get_id() != owner) ++rebuilds_finished;
  }
  std::atomic<bool> hold{false};

 private:
  std::thread::id owner = std::this_thread::get_id();
};

// The gain computer fed from a source, with its output recorded.
struct GainGraph {
  SequenceSource<> source;
  HeldCurve& gain;
  Recorder sink{1, 0};
  GainGraph(std::vector<double> levels, HeldCurve& gain_) : source(std::move(levels)), gain(gain_) {
    gain.connect_input(0, &source, 0);
    sink.connect_input(0, &gain, 0);
    set_rates(48000, source, gain, sink);
  }
  std::vector<double> block(std::int64_t frames) {
    sink.seen.clear();
    sink.process(frames);
    return sink.seen;
  }
};

void expect_table_matches_curve(const GainColoredCompressorFilter<double>& gain) {
  const auto& table = gain.get_gain_table();
  const double precision = gain.get_precision();
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < table.size(); ++i)
    mismatches += table[i] != gain.compute_gain(static_cast<double>(i) / precision);
  EXPECT_EQ(mismatches, 0u);
}
}  // namespace

TEST(GainJob, BlocksDuringARebuildUseTheExactCurveAndTheTableAfterwards) {
  HeldCurve gain(4096, 64);
  const std::vector<double> levels = {0.3, 1.0, 1.01, 7.51, 0.0};
  GainGraph graph({}, gain);

  gain.hold = true;
  gain.set_ratio(4);  // a rebuild starts and is held at its first entry
  EXPECT_TRUE(gain.is_recomputing());
  graph.source.reload(levels);
  const auto during = graph.block(5);
  for (std::size_t i = 0; i < levels.size(); ++i)
    EXPECT_EQ(during[i], gain.compute_gain(levels[i]));

  gain.hold = false;
  gain.wait_for_recompute();
  EXPECT_FALSE(gain.is_recomputing());
  graph.source.reload(levels);
  const auto after = graph.block(5);
  for (std::size_t i = 0; i < levels.size(); ++i)
    EXPECT_EQ(after[i], gain.get_gain_table()[static_cast<std::size_t>(levels[i] * 64)]);
  EXPECT_NE(during[3], after[3]);  // 7.51 is off the grid
}

TEST(GainJob, ThresholdChangesNeedNoRebuild) {
  HeldCurve gain(4096, 64);
  gain.set_ratio(4);
  gain.wait_for_recompute();
  gain.set_threshold(0.25);
  EXPECT_FALSE(gain.is_recomputing());
  GainGraph graph({1.0}, gain);
  EXPECT_EQ(graph.block(1)[0], gain.get_gain_table()[4 * 64]);
}

TEST(GainJob, SettersDuringARebuildRestartItInsteadOfQueueing) {
  HeldCurve gain(4096, 64);
  gain.hold = true;
  rebuilds_started = 0;
  gain.set_ratio(3);
  gain.set_color(0.2);
  gain.set_quality(0.05);
  gain.hold = false;
  gain.wait_for_recompute();
  expect_table_matches_curve(gain);
  EXPECT_EQ(rebuilds_started.load(), 1);  // one job that restarted, not three
}

TEST(GainJob, NoSettingIsLostUnderAStormOfSettersAndBlocks) {
  // Setters land at every point of a running rebuild, including its very end;
  // the final table must still be the curve of the final settings. The larger
  // table is rebuilt in several slices shared between workers.
  for (const std::uint32_t size : {4096u, 1u << 16}) {
    SCOPED_TRACE(size);
    HeldCurve gain(size, 64);
    SequenceSource<> source(std::vector<double>(1 << 20, 0.5));
    Recorder sink(1, 0);
    gain.connect_input(0, &source, 0);
    sink.connect_input(0, &gain, 0);
    set_rates(48000, source, gain, sink);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
      switch (i % 4) {
        case 0:
          gain.set_ratio(1.5 + 10 * unit(random));
          break;
        case 1:
          gain.set_softness(std::pow(10.0, -4 * unit(random)));
          break;
        case 2:
          gain.set_color(unit(random) - 0.5);
          break;
        default:
          gain.set_quality(0.01 + 0.19 * unit(random));
          break;
      }
      if (i % 3 == 0) {
        sink.seen.clear();
        sink.process(1 + i % 17);
      }
      if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::microseconds(50 + i % 300));
    }
    gain.wait_for_recompute();
    expect_table_matches_curve(gain);
  }
}

TEST(GainJob, DestructionWaitsForTheRunningRebuild) {
  auto gain = std::make_unique<HeldCurve>(1 << 16, 64);
  rebuilds_started = 0;
  rebuilds_finished = 0;
  gain->hold = true;
  gain->set_color(0.5);
  while (rebuilds_started.load() == 0) std::this_thread::yield();
  std::thread release([held = gain.get()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held->hold = false;
  });
  gain.reset();  // returns only once the worker is done with the filter
  EXPECT_EQ(rebuilds_finished.load(), 1);
  release.join();
}
