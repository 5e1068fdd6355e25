// The settings our plug-ins get in the benchmarks that set them beside peers:
// "Serial Compression" as it applies (Softness clamped to 0), then a threshold
// of -20 dB.
#pragma once

#include "Lv2Plugin.h"

// By parameter index (VST 3 ids 0..9).
inline constexpr float kOurSettings[10] = {10, 10, 10, -20, 2, 0, 0, 0.01f, 0, 1};
inline constexpr unsigned kOurThresholdIndex = 3;

// By LV2 symbol, for both LV2 bundles: the same values, the plug-in enabled,
// and free-wheeling for the first run, so that the warm-up waits for the table
// once (the benchmark then clears it and runs live, as when listening).
inline constexpr Lv2Setting kOurLv2Settings[] = {{"power", kOurSettings[0]},
                                                 {"attack", kOurSettings[1]},
                                                 {"release", kOurSettings[2]},
                                                 {"threshold", kOurSettings[3]},
                                                 {"slope", kOurSettings[4]},
                                                 {"softness", kOurSettings[5]},
                                                 {"color", kOurSettings[6]},
                                                 {"quality", kOurSettings[7]},
                                                 {"makeup_gain", kOurSettings[8]},
                                                 {"dry_wet", kOurSettings[9]},
                                                 {"enabled", 1},
                                                 {"free_wheeling", 1}};
