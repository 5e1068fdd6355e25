// When the gain computer reads a table and when it computes the curve: no
// rebuild while curve settings move, one once they were still for a span, the
// table used as soon as it is ready (or waited for, offline), tables shared
// between gain computers of equal settings, restarts that lose no setting, and
// a destructor that waits for a running rebuild.
#include "TestFilters.h"
#include "filters/GainColoredCompressorFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace OvrinTest;
using Ovrin::GainColoredCompressorFilter;

namespace {
constexpr std::int64_t kSpan = GainColoredCompressorFilter<double>::kStillSpan;

std::atomic<long> rebuilds_started{0};
std::atomic<long> rebuilds_finished{0};

// The real curve, whose rebuilds on a worker wait while `hold` is set and are
// counted, so that a test can keep a rebuild running as long as it needs.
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

// The gain computer fed with one constant level, its blocks recorded.
struct GainGraph {
  SequenceSource<> source;
  HeldCurve& gain;
  Recorder sink{1, 0};
  GainGraph(double level, HeldCurve& gain_)
      : source(std::vector<double>(1 << 20, level)), gain(gain_) {
    gain.connect_input(0, &source, 0);
    sink.connect_input(0, &gain, 0);
    set_rates(48000, source, gain, sink);
  }
  double block(std::int64_t frames) {
    sink.seen.clear();
    sink.process(frames);
    return sink.seen.back();
  }
};

void expect_table_matches_curve(const GainColoredCompressorFilter<double>& gain) {
  const auto table = gain.get_gain_table();
  ASSERT_EQ(table.size(), gain.get_table_size());
  const double precision = gain.get_precision();
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < table.size(); ++i)
    mismatches += table[i] != gain.compute_gain(static_cast<double>(i) / precision);
  EXPECT_EQ(mismatches, 0u);
}

void wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

TEST(GainJob, MovingSettingsUseTheExactCurveAndStartNoRebuild) {
  HeldCurve gain(4096, 64);
  GainGraph graph(7.51, gain);  // off the grid: table and curve differ
  graph.block(1);               // processing has begun
  rebuilds_started = 0;
  for (int block = 0; block < 200; ++block) {  // 200 blocks of 256, a new value each
    const double ratio = 2 + 0.01 * block;
    gain.set_ratio(ratio);
    EXPECT_EQ(graph.block(256), gain.compute_gain(7.51)) << block;
    EXPECT_FALSE(gain.uses_table());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rebuilds_started.load(), 0);
}

TEST(GainJob, AStillSpanAsksForOneTableUsedAsSoonAsItIsReady) {
  HeldCurve gain(4096, 64);
  GainGraph graph(7.51, gain);
  graph.block(1);
  rebuilds_started = 0;
  gain.hold = true;
  gain.set_ratio(4);
  const double exact = gain.compute_gain(7.51);
  // The setting stays: the blocks up to the end of the span compute the curve,
  // and so does every block while the rebuild is held, without waiting for it.
  for (std::int64_t done = 0; done < kSpan; done += 1024) EXPECT_EQ(graph.block(1024), exact);
  EXPECT_EQ(rebuilds_started.load(), 0);
  EXPECT_EQ(graph.block(1024), exact);  // this block ends the span and asks
  wait_until([] { return rebuilds_started.load() == 1; });
  for (int block = 0; block < 5; ++block) EXPECT_EQ(graph.block(64), exact);

  gain.hold = false;
  wait_until([&] { return rebuilds_finished.load() == 1; });
  wait_until([&] { return (graph.block(64), gain.uses_table()); });
  const double from_table = graph.block(64);
  EXPECT_EQ(from_table, gain.get_gain_table()[static_cast<std::size_t>(7.51 * 64)]);
  EXPECT_NE(from_table, exact);
  expect_table_matches_curve(gain);
  EXPECT_EQ(rebuilds_started.load(), 1);
}

TEST(GainJob, OfflineTheBlockThatEndsTheSpanWaitsForItsTable) {
  // The same automation twice, with the worker held for a while in one of the
  // runs: the samples are the same, and change to the table exactly at the
  // block that ends the span.
  std::vector<double> runs[2];
  for (int run = 0; run < 2; ++run) {
    HeldCurve gain(4096, 64);
    gain.set_waits_for_tables(true);
    GainGraph graph(7.51, gain);
    gain.set_ratio(4);
    gain.set_quality(0.05);
    gain.hold = run == 1;
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      gain.hold = false;
    });
    for (int block = 0; block < 40; ++block) {
      if (block < 10) gain.set_color(0.01 * (block + 1));
      runs[run].push_back(graph.block(512));
    }
    release.join();
    const double exact = gain.compute_gain(7.51);
    // Block 9 moved the color last; blocks 9 to 16 make the span of 4096.
    EXPECT_EQ(runs[run][16], exact);
    EXPECT_EQ(runs[run][17], gain.get_gain_table()[static_cast<std::size_t>(7.51 * 64)]);
    EXPECT_NE(runs[run][17], exact);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

TEST(GainJob, ValuesAndChangesThatLeaveTheCurveAsItWasKeepTheTable) {
  HeldCurve gain(4096, 64);
  gain.set_ratio(4);
  gain.make_table_ready();
  const double* entries = gain.get_gain_table().data();
  gain.set_ratio(4);  // a flat stretch of automation sends the same value again
  gain.set_threshold(0.25);
  EXPECT_TRUE(gain.uses_table());
  EXPECT_EQ(gain.get_gain_table().data(), entries);
  GainGraph graph(1.0, gain);
  EXPECT_EQ(graph.block(1), gain.get_gain_table()[4 * 64]);
}

TEST(GainJob, ChangesBeforeTheFirstFrameBelongToTheStart) {
  // A host's initial values arrive after activation and before the first
  // frame: offline, the first block reads their table.
  HeldCurve gain(4096, 64);
  gain.make_table_ready();
  gain.set_waits_for_tables(true);
  gain.set_ratio(3);
  gain.set_color(0.2);
  GainGraph graph(7.51, gain);
  const double first = graph.block(16);
  ASSERT_TRUE(gain.uses_table());
  EXPECT_EQ(first, gain.get_gain_table()[static_cast<std::size_t>(7.51 * 64)]);
  EXPECT_NE(first, gain.compute_gain(7.51));
  gain.set_ratio(5);  // from here on, a change made while processing
  EXPECT_EQ(graph.block(16), gain.compute_gain(7.51));
}

TEST(GainJob, AnActivationAfterEarlierBlocksStartsAgain) {
  // The graph already ran (the set-up's pass, or blocks before a deactivation)
  // and its table is in place when the host activates: the host's initial
  // values still belong to the start, offline as on a fresh gain computer.
  HeldCurve gain(4096, 64);
  GainGraph graph(7.51, gain);
  gain.make_table_ready();
  graph.block(512);
  gain.make_table_ready();  // the activation, with the table in place
  gain.set_waits_for_tables(true);
  gain.set_ratio(3);
  const double first = graph.block(16);
  ASSERT_TRUE(gain.uses_table());
  EXPECT_EQ(first, gain.get_gain_table()[static_cast<std::size_t>(7.51 * 64)]);
}

TEST(GainJob, EqualSettingsShareOneTableWhichOutlivesNoNeed) {
  auto& cache = Ovrin::GainTableCache::instance();
  std::vector<std::unique_ptr<HeldCurve>> gains;
  for (int i = 0; i < 3; ++i) {
    gains.push_back(std::make_unique<HeldCurve>(4096, 64));
    gains.back()->set_ratio(i == 2 ? 6.25 : 6.5);
    gains.back()->set_color(0.125);
    gains.back()->make_table_ready();
  }
  EXPECT_EQ(gains[0]->get_gain_table().data(), gains[1]->get_gain_table().data());
  EXPECT_NE(gains[0]->get_gain_table().data(), gains[2]->get_gain_table().data());
  expect_table_matches_curve(*gains[1]);

  // Settings moving through many values leave no more unused tables behind
  // than the few kept for reuse.
  for (int step = 0; step < 20; ++step) {
    for (auto& gain : gains) {
      gain->set_ratio(10 + step);
      gain->make_table_ready();
    }
  }
  gains.clear();
  cache.reclaim();
  EXPECT_LE(cache.table_count(), Ovrin::GainTableCache::kUnusedKept);
}

TEST(GainJob, NoSettingIsLostUnderAStormOfSettersAndBlocks) {
  // Setters land at every point of a running rebuild, including its very end,
  // and spans end now and then; the final table must still be the curve of
  // the final settings. The larger table is rebuilt in several slices shared
  // between workers.
  for (const std::uint32_t size : {4096u, 1u << 16}) {
    SCOPED_TRACE(size);
    HeldCurve gain(size, 64);
    GainGraph graph(0.5, gain);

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
      if (i % 3 == 0) graph.block(i % 300 == 0 ? kSpan + 1 + i % 17 : 1 + i % 17);
      if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::microseconds(50 + i % 300));
    }
    graph.block(kSpan);
    graph.block(1);
    gain.make_table_ready();
    expect_table_matches_curve(gain);
  }
}

TEST(GainJob, DestructionWaitsForTheRunningRebuild) {
  auto gain = std::make_unique<HeldCurve>(1 << 16, 64);
  GainGraph graph(0.5, *gain);
  rebuilds_started = 0;
  rebuilds_finished = 0;
  gain->hold = true;
  gain->set_color(0.5);
  graph.block(kSpan);
  graph.block(1);  // ends the span: a rebuild starts and is held
  wait_until([] { return rebuilds_started.load() == 1; });
  ASSERT_EQ(rebuilds_started.load(), 1);
  std::thread release([held = gain.get()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held->hold = false;
  });
  gain.reset();  // returns only once the worker is done with the filter
  EXPECT_EQ(rebuilds_finished.load(), 1);
  release.join();
}
