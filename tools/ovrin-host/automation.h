// Parameter automation read from a text file, one point a line:
//
//   # time  parameter=value       (time in s, "ms" or "smp"; value in the parameter's units)
//   0       Threshold=-10
//   1.5     Makeup Gain=3
//   2500ms  Dry/Wet=0.5
//   66150smp Threshold=-30
//
// Blank lines and text after '#' are ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "hosting/plugin_instance.h"

namespace ovrin_host {

struct AutomationPoint {
  std::int64_t frame = 0;  // sample position from the start of the file
  vst3::ParamID id = vst3::kNoParamId;
  double normalized = 0;
  int line = 0;  // in the file
};

// Points sorted by frame, in the file's order within a frame. kExitFile
// when the file cannot be read, kExitUsage naming the line on a bad line.
std::vector<AutomationPoint> read_automation(const std::filesystem::path& path, double rate,
                                             const Ovrin::hosting::PluginInstance& plugin);

}  // namespace ovrin_host
