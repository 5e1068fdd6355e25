// Where the stereo editor puts what it adds to the mono panel, in the free
// strip right of the title: the "Sidechain" switch and the gain-reduction
// meter. The panel keeps its 1055 x 155 pixels. The artwork generator paints
// the switch's frames, the meter's dark and lit segments and its scale from
// these figures, so the painted pixels and the controls always line up.
#pragma once

#include "plugin/GainReductionMeter.h"

#include <cmath>

namespace Ovrin {
struct PanelRect {
  int left, top, right, bottom;  // right and bottom exclusive
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
};

// Two frames stacked, Internal first; a click anywhere on it switches.
inline constexpr PanelRect kSidechainSwitchRect{385, 6, 481, 28};
inline constexpr int kSidechainSwitchFrames = 2;

// A row of segments, each kMeterSegmentPitch wide with a gap after it. The
// background shows every segment dark; the lit image, of the meter's size,
// is drawn over it up to the reading.
inline constexpr PanelRect kMeterRect{640, 8, 1040, 18};
inline constexpr int kMeterSegments = 40;
inline constexpr int kMeterSegmentPitch = kMeterRect.width() / kMeterSegments;
inline constexpr int kMeterSegmentGap = 2;
// The scale's marks, in dB, painted under the meter.
inline constexpr double kMeterMarks[] = {0, 1, 3, 6, 10, 20, 40, 60};

// Where a reduction sits along the meter, from 0 (none) to 1 (the top of its
// range): the square root of its share of the range, so that the first few
// dB, where most compression happens, take a good part of the scale. A NaN
// reads as none.
inline double meter_scale_position(double reduction_db) {
  if (!(reduction_db > 0)) return 0;
  if (reduction_db >= kGainReductionCeilingDb) return 1;
  return std::sqrt(reduction_db / kGainReductionCeilingDb);
}

// The number of lit segments for a reduction: every segment whose middle the
// reading has reached, so that the hundredths of a dB a soft knee takes away
// below the threshold leave the meter dark.
inline int meter_lit_segments(double reduction_db) {
  return static_cast<int>(std::floor(meter_scale_position(reduction_db) * kMeterSegments + 0.5));
}
}  // namespace Ovrin
