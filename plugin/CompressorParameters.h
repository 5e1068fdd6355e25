// The compressor's parameters and factory presets: what the host and the user
// see, and what the plug-in turns into filter settings (CompressorGraph::apply).
#pragma once

#include "plugin/CompressorGraph.h"
#include "plugin/GainReductionMeter.h"

#include <array>

namespace Ovrin {
struct ParameterDeclaration {
  const char* name;
  const char* label;  // unit; "-" for values without one
  double min, max, step, default_value;
  double shape;  // exponent of the normalised mapping: 2 gives the low end more travel
};

// By index: the host id and the position in presets and in the saved state.
inline constexpr std::array<ParameterDeclaration, kParameterCount> kParameterDeclarations{{
    {"Power", "ms", 0.0, 100.0, 0.1, 10.0, 2.0},
    {"Attack", "ms", 1.0, 100.0, 0.1, 10.0, 2.0},
    {"Release", "ms", 1.0, 100.0, 0.1, 10.0, 2.0},
    {"Threshold", "dB", -40.0, 0.0, 0.1, 0.0, 1.0},
    {"Slope", "-", 1.5, 100.0, 0.1, 2.0, 2.0},
    {"Softness", "-", -4.0, 0.0, 0.1, -2.0, 2.0},
    {"Color", "-", -0.5, 0.5, 0.01, 0.0, 1.0},
    {"Quality", "-", 0.01, 0.2, 0.01, 0.1, 1.0},
    {"Makeup Gain", "dB", 0.0, 40.0, 0.1, 0.0, 1.0},
    {"Dry/Wet", "-", 0.0, 1.0, 0.01, 1.0, 1.0},
}};

struct FactoryPreset {
  const char* name;
  std::array<double, kParameterCount> values;
};

// Stored as shipped; the framework clamps each value into its range when a
// preset is applied, so "Softness" 0.1 takes effect as 0.0.
inline constexpr std::array<FactoryPreset, 2> kFactoryPresets{{
    {"Serial Compression", {10.0, 10.0, 10.0, 0.0, 2.0, 0.1, 0.0, 0.01, 0.0, 1.0}},
    {"Parallel Compression", {10.0, 10.0, 10.0, 0.0, 2.0, 0.1, 0.0, 0.01, 0.0, 0.5}},
}};
// A value the plug-in reports to the host rather than takes from it: a
// read-only parameter or an output port, which hosts draw as a meter.
struct OutputDeclaration {
  const char* name;
  const char* symbol;  // for the formats that name ports by a symbol
  const char* label;   // unit
  double min, max;
};

// The gain computer's largest reduction in each block (GainReductionMeter).
inline constexpr OutputDeclaration kGainReductionOutput{"Gain Reduction", "gain_reduction", "dB",
                                                        0.0, kGainReductionCeilingDb};
}  // namespace Ovrin
