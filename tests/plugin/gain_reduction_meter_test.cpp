// The gain-reduction meter: the block's figure, its hand-over between threads
// and the needle's ballistics.
#include "plugin/GainReductionMeter.h"
#include "plugin/StereoPanelLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace Ovrin;

TEST(GainReductionMeter, ABlockReadsTheReductionOfItsSmallestGain) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> gains;
    double db;
  };
  const Case cases[] = {
      {{}, 0},
      {{1, 1, 1}, 0},
      {{1.5, 2}, 0},            // a color bump raises the gain: no reduction
      {{1, 0.5, 0.9}, 6.0206},  // the smallest gain counts
      {{0.1, -0.01, 1}, 40},    // a negative gain by its magnitude
      {{0.5, 0}, kGainReductionCeilingDb},
      {{1e-300}, kGainReductionCeilingDb},
      {{nan, 0.5, nan}, 6.0206},  // NaN gains are skipped
      {{nan}, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(block_gain_reduction_db(c.gains.data(), static_cast<std::int64_t>(c.gains.size())),
                c.db, 1e-4)
        << c.gains.size() << " gains, expected " << c.db;

  // The block's logarithm is computed by hand, for speed: it must agree with
  // the library's across the whole range below the ceiling, both sides of
  // every power of two included.
  for (double gain = 0.9999999; gain > 1e-3; gain *= 0.9973) {
    const double expected = -20 * std::log10(gain);
    ASSERT_NEAR(block_gain_reduction_db(&gain, 1), expected, 1e-9) << "gain " << gain;
  }
}

TEST(GainReductionMeter, TheTimerTakesTheLargestReductionSinceItsLastLook) {
  GainReductionMeter meter;
  EXPECT_EQ(meter.latest(), 0);
  meter.publish(3);
  meter.publish(12);
  meter.publish(1);
  EXPECT_EQ(meter.latest(), 1);
  EXPECT_EQ(meter.take_peak(), 12);
  EXPECT_EQ(meter.take_peak(), 0);

  // From another thread while the timer reads: no published peak is lost.
  std::thread audio([&] {
    for (int i = 0; i < 100000; ++i) meter.publish(static_cast<float>(i % 1000));
    meter.publish(500);
  });
  float largest = 0;
  for (int i = 0; i < 1000; ++i) largest = std::max(largest, meter.take_peak());
  audio.join();
  largest = std::max(largest, meter.take_peak());
  EXPECT_EQ(largest, 999);
  EXPECT_EQ(meter.latest(), 500);
}

TEST(GainReductionMeter, TheNeedleRisesAtOnceAndFallsWithItsReleaseTime) {
  MeterBallistics needle(0.25);
  EXPECT_EQ(needle.update(10, 0.03), 10);
  // One release time later it has covered 1 - 1/e of the way down.
  double shown = 0;
  for (int tick = 0; tick < 25; ++tick) shown = needle.update(0, 0.01);
  EXPECT_NEAR(shown, 10 * std::exp(-1.0), 1e-9);
  EXPECT_EQ(needle.update(20, 0.01), 20);
  // A reading without a positive elapsed time, or a NaN one, changes nothing.
  EXPECT_EQ(needle.update(0, 0), 20);
  EXPECT_EQ(needle.update(0, -1), 20);
  EXPECT_EQ(needle.update(0, std::numeric_limits<double>::quiet_NaN()), 20);
  EXPECT_EQ(needle.update(std::numeric_limits<double>::quiet_NaN(), 0.1), 20);
  // Falling, it never passes below the reading.
  EXPECT_GT(needle.update(5, 100), 5 - 1e-12);
}

TEST(GainReductionMeter, TheScaleSpreadsTheFirstDecibels) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double db, position;
    int segments;
  };
  const Case cases[] = {{0, 0, 0},           {-3, 0, 0},           {nan, 0, 0},
                        {1e-6, 0.000129, 0}, {0.01, 0.0129099, 1}, {15, 0.5, 20},
                        {60, 1, 40},         {1000, 1, 40}};
  for (const Case& c : cases) {
    EXPECT_NEAR(meter_scale_position(c.db), c.position, 1e-6) << c.db;
    EXPECT_EQ(meter_lit_segments(c.db), c.segments) << c.db;
  }
  // The switch and the meter fit beside the title, inside the panel.
  EXPECT_GT(kSidechainSwitchRect.left, 215);
  EXPECT_LE(kSidechainSwitchRect.right, kMeterRect.left);
  EXPECT_LE(kMeterRect.right, 1055);
  EXPECT_LE(kMeterRect.bottom + 16, 40) << "the scale stays above the knobs";
}
