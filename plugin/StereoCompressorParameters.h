// The stereo compressor's parameters and factory presets: the mono's ten
// continuous parameters with the same indices, then the "Sidechain" list. The
// host's "Bypass" comes from the framework, as for the mono plug-in.
#pragma once

#include "plugin/CompressorParameters.h"
#include "plugin/StereoCompressorGraph.h"

#include <array>
#include <cstddef>
#include <span>

namespace Ovrin {
// A parameter with named values: its plain value is the index of one of them.
struct ListParameterDeclaration {
  const char* name;
  std::span<const char* const> values;
  int default_index;
  bool automatable;
};

// Hosts often activate an auxiliary bus by default and feed it silence, which
// must not switch detection over on its own.
inline constexpr const char* kSidechainValues[] = {"Internal", "External"};
inline constexpr int kSidechainInternal = 0;
inline constexpr int kSidechainExternal = 1;
inline constexpr ListParameterDeclaration kSidechainDeclaration{"Sidechain", kSidechainValues,
                                                                kSidechainInternal, true};

struct StereoFactoryPreset {
  const char* name;
  std::array<double, kStereoParameterCount> values;
};

// The mono's factory presets, with detection from the main input.
inline constexpr std::array<StereoFactoryPreset, kFactoryPresets.size()> kStereoFactoryPresets =
    [] {
      std::array<StereoFactoryPreset, kFactoryPresets.size()> presets{};
      for (std::size_t p = 0; p < presets.size(); ++p) {
        presets[p].name = kFactoryPresets[p].name;
        for (std::size_t i = 0; i < kFactoryPresets[p].values.size(); ++i)
          presets[p].values[i] = kFactoryPresets[p].values[i];
        presets[p].values[kSidechain] = kSidechainInternal;
      }
      return presets;
    }();
}  // namespace Ovrin
