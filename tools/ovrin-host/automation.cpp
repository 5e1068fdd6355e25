/*
 * Turns a text file of timed settings into points sorted by sample position. read_automation
 * splits a line at its first gap: parse_time converts the left part to a frame at the given rate,
 * and parse_setting matches the right part against the plug-in's parameters. A bad line throws a
 * ToolError, so the caller gets the complete list or nothing.
 */
#include "automation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "cli.h"
#include "session.h"

namespace ovrin_host {

namespace {
// 2^62 samples: beyond any file, and far from where a position overflows.
constexpr double kNeverFrame = 4611686018427387904.0;

std::int64_t parse_time(const std::string& text, double rate, const std::string& where) {
  double scale = rate;
  std::string number = text;
  const auto ends_with = [&](const char* suffix) {
    const std::string s = suffix;
    return number.size() > s.size() && number.compare(number.size() - s.size(), s.size(), s) == 0;
  };
  // "ms" is tested before "s" because it ends in "s" too: "1500ms" cut by one letter would leave
  // "1500m", which is no number. At 44100 Hz "1500ms" gives 1500 * 44.1 = frame 66150.
  if (ends_with("smp")) {
    number.resize(number.size() - 3);
    scale = 1;
  } else if (ends_with("ms")) {
    number.resize(number.size() - 2);
    scale = rate / 1000;
  } else if (ends_with("s")) {
    number.resize(number.size() - 1);
  }
  const auto value = parse_number(number);
  if (!value || *value < 0)
    fail(kExitUsage, where + ": '" + text +
                         "' is not a time; write seconds (1.5), ms (1500ms) or "
                         "samples (66150smp)");
  // A point beyond any file never applies; it counts among the points after
  // the end. Times that large would overflow the sample position.
  const double frame = *value * scale;
  if (!(frame < kNeverFrame)) return std::numeric_limits<std::int64_t>::max();
  return std::llround(frame);
}
}  // namespace

std::vector<AutomationPoint> read_automation(const std::filesystem::path& path, double rate,
                                             const Ovrin::hosting::PluginInstance& plugin) {
  require_regular_file(path, "automation file");
  std::ifstream in(path);
  if (!in) fail(kExitFile, "cannot read automation file " + path.string());
  const auto parameters = plugin.parameters();
  std::vector<AutomationPoint> points;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    const auto start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;
    const auto gap = line.find_first_of(" \t", start);
    const std::string where = path.string() + ":" + std::to_string(number);
    if (gap == std::string::npos)
      fail(kExitUsage, where + ": expected 'TIME TITLE=VALUE', e.g. '1.5 Threshold=-20'");
    const std::int64_t frame = parse_time(line.substr(start, gap - start), rate, where);
    // The rest of the line is the setting, so a title may contain spaces. A '\r' at the end comes
    // from a file with Windows line ends.
    std::string setting = line.substr(gap);
    while (!setting.empty() && (setting.back() == '\r' || setting.back() == ' '))
      setting.pop_back();
    try {
      const ParameterValue v = parse_setting(plugin, parameters, setting, false);
      points.push_back({frame, v.id, v.normalized, number});
    } catch (const ToolError& e) {
      // The position is added here because parse_setting is not given it; parse_time gets `where`
      // and stays outside the try, or its message would name the line twice.
      fail(e.code(), where + ": " + e.what());
    }
  }
  // std::sort does not keep the order of equal elements, so the line number decides between points
  // on one frame.
  std::sort(points.begin(), points.end(), [](const AutomationPoint& a, const AutomationPoint& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.line < b.line;
  });
  return points;
}

}  // namespace ovrin_host
