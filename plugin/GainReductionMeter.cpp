#include "plugin/GainReductionMeter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <iterator>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Ovrin {
namespace {
constexpr double kCeilingGain = 1e-3;               // 60 dB: the ceiling's gain
constexpr double kDbPerNeper = 8.6858896380650365;  // 20 / ln 10
constexpr double kLn2 = 0.69314718055994531;

// ln x for a positive normal x, within 1e-13, in few steps that wait on each
// other: this runs for every block at the audio thread's pace, and the block's
// end waits for it. x = 2^e * m with m in [1, 2); m lies within 1/128 of the
// middle c of one of 64 intervals, whose 1/c and ln c come from a table, and
// ln m = ln c + ln(1 + r) with r = m / c - 1, |r| < 0.008, where five terms of
// the series leave under 1e-13. The table is built by the compiler.
constexpr int kIntervalBits = 6;
constexpr int kIntervals = 1 << kIntervalBits;

// ln c for c in [1, 2), to the last bits: 2 atanh((c - 1) / (c + 1)).
constexpr double series_log(double c) {
  const double t = (c - 1) / (c + 1);
  const double t2 = t * t;
  double power = t;
  double sum = 0;
  for (int k = 0; k < 40; ++k) {
    sum += power / (2 * k + 1);
    power *= t2;
  }
  return 2 * sum;
}

struct IntervalTable {
  double reciprocal[kIntervals];
  double log[kIntervals];
};

constexpr IntervalTable make_interval_table() {
  IntervalTable table{};
  for (int i = 0; i < kIntervals; ++i) {
    const double middle = 1 + (i + 0.5) / kIntervals;
    table.reciprocal[i] = 1 / middle;
    table.log[i] = series_log(middle);
  }
  return table;
}

constexpr IntervalTable kIntervalTable = make_interval_table();

double natural_log_of_normal(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  const auto interval = static_cast<int>((bits >> (52 - kIntervalBits)) & (kIntervals - 1));
  const double m =
      std::bit_cast<double>((bits & 0x000f'ffff'ffff'ffffull) | 0x3ff0'0000'0000'0000ull);
  const double r = m * kIntervalTable.reciprocal[interval] - 1;
  // r - r^2/2 + r^3/3 - r^4/4 + r^5/5, in pairs that do not wait on each other.
  const double r2 = r * r;
  const double series = r + r2 * (-0.5 + r * (1.0 / 3)) + (r2 * r2) * (-0.25 + r * 0.2);
  return (exponent * kLn2 + kIntervalTable.log[interval]) + series;
}
}  // namespace

double block_gain_reduction_db(const double* gains, std::int64_t frames) {
  // One logarithm per block: the smallest gain makes the largest reduction.
  // Eight running minima, so that the comparisons do not wait for each other;
  // a NaN never compares less, so it never becomes one (the vector minimum
  // keeps its second operand when either is NaN, the same rule).
  const auto take = [](double& lane, double gain) {
    const double magnitude = std::fabs(gain);
    lane = magnitude < lane ? magnitude : lane;
  };
  double smallest = 1;
  std::int64_t j = 0;
#if defined(__x86_64__) || defined(_M_X64)
  {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    __m128d m[4] = {_mm_set1_pd(1), _mm_set1_pd(1), _mm_set1_pd(1), _mm_set1_pd(1)};
    for (; j + 8 <= frames; j += 8)
      for (int k = 0; k < 4; ++k)
        m[k] = _mm_min_pd(_mm_and_pd(_mm_loadu_pd(gains + j + 2 * k), magnitude), m[k]);
    // The lanes hold no NaN, so the order of this reduction is free: a tree
    // of vector minima, where a store and a row of scalar ones would wait on
    // each other.
    __m128d both = _mm_min_pd(_mm_min_pd(m[0], m[1]), _mm_min_pd(m[2], m[3]));
    both = _mm_min_sd(both, _mm_unpackhi_pd(both, both));
    smallest = _mm_cvtsd_f64(both);
  }
#else
  {
    double lanes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (; j + 8 <= frames; j += 8)
      for (int k = 0; k < 8; ++k) take(lanes[k], gains[j + k]);
    smallest = *std::min_element(std::begin(lanes), std::end(lanes));
  }
#endif
  for (; j < frames; ++j) take(smallest, gains[j]);
  if (smallest >= 1) return 0;
  // At or past the ceiling (a gain of at most 10^-3) there is nothing to
  // compute, and every gain left is a normal number in (10^-3, 1).
  if (!(smallest > kCeilingGain)) return kGainReductionCeilingDb;
  return std::min(-kDbPerNeper * natural_log_of_normal(smallest), kGainReductionCeilingDb);
}

double MeterBallistics::update(double reading, double elapsed_seconds) {
  if (std::isnan(reading) || !(elapsed_seconds > 0)) return shown_;
  if (reading >= shown_) {
    shown_ = reading;
  } else {
    const double keep = std::exp(-elapsed_seconds / release_seconds_);
    shown_ = reading + (shown_ - reading) * keep;
  }
  return shown_;
}
}  // namespace Ovrin
