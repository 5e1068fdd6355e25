/*
 * Loads a VST 3 or CLAP module, picks one audio effect in it, and turns command-line options into
 * the state and parameter values its instances get. A Session holds a module and a pointer to the
 * chosen effect for one of the two formats, and instantiate builds from whichever pair is set.
 * Settings pass through two stages: read_settings checks the options against an instance and
 * returns them as data, and apply_settings hands that data to an instance. The state goes in
 * before the values, so a preset or a single parameter can override what the state file holds.
 * Problems end in fail, with an exit code for usage, file or plug-in errors.
 */
#include "session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

#include "audio_file.h"

namespace ovrin_host {
namespace fs = std::filesystem;
using namespace Ovrin::hosting;

namespace {
// Joined to the home, prefix and system folders in locate_plugin, and named in its error text.
constexpr char kBundleName[] = "OvrinColoredCompressor.vst3";

// Compares byte by byte. The size check comes first because std::equal reads as many characters of
// b as a has.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can hold for non-ASCII
           // bytes, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips spaces and tabs at both ends, so "Threshold = -20" reads like "Threshold=-20"; text that
// is all blanks becomes empty.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Up to six significant digits without trailing zeros: 0.5 gives "0.5". value_with_units falls
// back on it when the plug-in has no text for a value.
std::string number_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  require_regular_file(path, "state file");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(kExitFile, "cannot read state file " + path.string());
  // Stream buffer iterators copy the raw bytes; formatted reading with >> would drop those that
  // look like white space.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The chunk that carries the plug-in's settings: the component's, or the
// controller's for plug-ins (like ours) that keep everything there.
bool state_in_component(const PluginState& current) { return !current.component.empty(); }
}  // namespace

std::vector<OptionSpec> plugin_options() {
  return {
      {"plugin", "PATH",
       "the VST 3 bundle (.vst3), module or CLAP module (.clap) to load; default: ours, see "
       "below"},
      {"class", "NAME",
       "the effect class (CLAP: plug-in name or id) to use when the module has several"},
  };
}

// read_settings looks these options up by the same names, so a renamed option must change in both
// places.
std::vector<OptionSpec> settings_options() {
  return {
      {"load-state", "FILE", "load a state file (the plug-in's own record) first"},
      {"preset", "NAME", "then recall a factory preset ('info' lists them)"},
      {"set", "TITLE=VALUE", "then set a parameter in its units, e.g. Threshold=-20", true},
      {"set-normalized", "TITLE=VALUE", "then set a parameter by its 0..1 host value", true},
      {"bypass", "", "switch the plug-in's bypass on"},
      {"settle", "MS",
       "wait before the first block, for plug-ins that still prepare in the background when "
       "processing offline (default 0; ours needs none)"},
  };
}

// A path given by the user is checked for existence and nothing more; whether it loads shows in
// the Session constructor. Without one, the first candidate that has its module wins, so a bundle
// in the home folder hides one installed system-wide.
fs::path locate_plugin(const std::optional<std::string>& given) {
  if (given) {
    // With an error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    if (!fs::exists(*given, ec))
      fail(kExitPlugin, "cannot load plug-in " + *given + ": no such file or folder");
    return *given;
  }
  std::vector<fs::path> candidates;
  // HOME may be unset, and building a path from a null pointer would be undefined; the home folder
  // is then left out of the search.
  if (const char* home = std::getenv("HOME"))
    candidates.push_back(fs::path(home) / ".vst3" / kBundleName);
  // The prefix this program is installed in (<prefix>/bin/ovrin-host), so that
  // a copy installed or unpacked anywhere finds the bundle installed with it.
  std::error_code self_ec;
  // On Linux this link names the running executable. For /opt/x/bin/ovrin-host the two parent_path
  // calls give /opt/x, and the bundle is looked for in /opt/x/lib/vst3.
  const fs::path self = fs::read_symlink("/proc/self/exe", self_ec);
  if (!self_ec)
    candidates.push_back(self.parent_path().parent_path() / "lib" / "vst3" / kBundleName);
  candidates.push_back(fs::path("/usr/local/lib/vst3") / kBundleName);
  candidates.push_back(fs::path("/usr/lib/vst3") / kBundleName);
#ifdef OVRIN_BUILT_BUNDLE
  // Set by the build as the bundle's complete path, so no name is appended. It comes last, so
  // installed bundles are preferred.
  candidates.push_back(OVRIN_BUILT_BUNDLE);
#endif
  // A bundle counts only with its module inside: an uninstall or a failed
  // copy may leave the folder behind, empty or half-filled.
  std::string looked;
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(Module::binary_path(p), ec)) return p;
    // Collects the rejected places, so that the error can show where the search went.
    looked += "\n  " + p.string();
  }
  fail(kExitPlugin, std::string("found no ") + kBundleName + " with its module in" + looked +
                        "\ninstall it with 'cmake --build build --target install-user' or pass "
                        "--plugin PATH");
}

// ---- Session ----

Session::Session(const fs::path& path, const std::optional<std::string>& class_name) {
  // Each branch either sets its module and its effect pointer or ends in fail. effect_name and
  // instantiate rely on that and do not check for null.
  if (ClapModule::is_clap_file(path))
    pick_clap_plugin(path, class_name);
  else
    pick_vst3_class(path, class_name);
}

// Loads the module, then goes through all of its classes, even after a match, because the error
// below needs the full list of effect names.
void Session::pick_vst3_class(const fs::path& path, const std::optional<std::string>& class_name) {
  try {
    module_ = std::make_unique<Module>(path);
  } catch (const std::exception& e) {
    fail(kExitPlugin, std::string("cannot load plug-in module: ") + e.what() +
                          "\n(pass a VST 3 bundle such as ~/.vst3/" + kBundleName +
                          " to --plugin)");
  }
  std::vector<std::string> effects;
  for (const ClassInfo& c : module_->classes()) {
    if (c.category != vst3::kAudioEffectClass) continue;
    // Instruments are passed over unless they are also marked as effects: "Instrument|Synth" is
    // skipped, "Fx|Instrument" stays.
    if (c.sub_categories.find("Instrument") != std::string::npos &&
        c.sub_categories.find("Fx") == std::string::npos)
      continue;
    effects.push_back(c.name);
    // Keeps the first match, or the first effect when no name is given. class_ is the address of
    // an entry in the module's class list, so that list must stay in place while the Session is in
    // use.
    if (!class_ && (!class_name || *class_name == c.name)) class_ = &c;
  }
  // Two different failures: a wrong name for a module that does have effects is a usage error and
  // lists them, while a module without effects is a plug-in error.
  if (!class_ && class_name && !effects.empty()) {
    std::string list;
    for (const auto& e : effects) list += "\n  " + e;
    fail(kExitUsage, "the module has no effect class '" + *class_name + "'; it has:" + list);
  }
  if (!class_)
    fail(kExitPlugin, path.string() + " is not an audio effect: it offers no " +
                          vst3::kAudioEffectClass + " for effects");
}

// The CLAP counterpart of pick_vst3_class, with the same order of checks and the same exit codes.
void Session::pick_clap_plugin(const fs::path& path, const std::optional<std::string>& class_name) {
  try {
    clap_module_ = std::make_unique<ClapModule>(path);
  } catch (const std::exception& e) {
    fail(kExitPlugin, std::string("cannot load CLAP module: ") + e.what());
  }
  // Serves two purposes: it is the text for the error message, and being empty it tells that the
  // module has no audio effect at all.
  std::string list;
  for (const ClapDescriptor& d : clap_module_->plugins()) {
    if (!d.has_feature(clap::kFeatureAudioEffect)) continue;
    list += "\n  " + d.name + " (" + d.id + ")";
    // Either the display name or the id selects a plug-in. The first match is kept, and its
    // address points into the module's plug-in list.
    if (!clap_plugin_ && (!class_name || *class_name == d.name || *class_name == d.id))
      clap_plugin_ = &d;
  }
  if (!clap_plugin_ && class_name && !list.empty())
    fail(kExitUsage, "the module has no effect '" + *class_name + "'; it has:" + list);
  if (!clap_plugin_)
    fail(kExitPlugin, path.string() + " is not an audio effect: it offers no plug-in with the " +
                          "feature " + clap::kFeatureAudioEffect);
}

const std::string& Session::effect_name() const {
  return clap_plugin_ != nullptr ? clap_plugin_->name : class_->name;
}

// Makes a new instance on every call, of the format that was loaded. Exceptions from creating it
// are turned into a kExitPlugin error.
std::unique_ptr<PluginInstance> Session::instantiate() {
  std::unique_ptr<PluginInstance> plugin;
  try {
    if (clap_module_)
      plugin = std::make_unique<ClapInstance>(*clap_module_, clap_plugin_->id);
    else
      plugin = std::make_unique<HostedPlugin>(*module_, class_->cid);
  } catch (const std::exception& e) {
    fail(kExitPlugin, std::string("the plug-in refused to start: ") + e.what());
  }
  // Both directions are needed: a generator with outputs but no audio input is refused here, even
  // if its class is listed as an effect.
  if (plugin->buses(vst3::kAudio, vst3::kInput).empty() ||
      plugin->buses(vst3::kAudio, vst3::kOutput).empty())
    fail(kExitPlugin,
         effect_name() + " is not an audio effect: it needs an audio input and output bus");
  return plugin;
}

// ---- Parameters ----

const Parameter& find_parameter(const std::vector<Parameter>& parameters, std::string_view title) {
  // Two passes, so that an exact title wins wherever it stands: with "gain" before "Gain", asking
  // for "Gain" finds the second. The result refers into the caller's vector and is valid as long
  // as that vector is unchanged.
  for (const Parameter& p : parameters)
    if (p.title == title) return p;
  for (const Parameter& p : parameters)
    if (same_text_ignoring_case(p.title, title)) return p;
  // The list offers titles to choose from, so it leaves out read-only parameters.
  std::string list;
  for (const Parameter& p : parameters)
    if ((p.flags & vst3::ParameterInfo::kIsReadOnly) == 0) list += "\n  " + p.title;
  fail(kExitUsage, "no parameter '" + std::string(title) + "'; the parameters are:" + list);
}

std::string value_with_units(const PluginInstance& plugin, const Parameter& p, double normalized) {
  std::string text = plugin.value_text(p.id, normalized).value_or(number_text(normalized));
  // A unit of "-" is treated as no unit.
  if (!p.units.empty() && p.units != "-") text += " " + p.units;
  return text;
}

// Turns text in the parameter's own units into the 0..1 value the host works with. A number is
// checked against the range; other text is left to the plug-in to interpret, and its answer counts
// if it lies within 0 to 1.
double checked_normalized(const PluginInstance& plugin, const Parameter& p, std::string_view text) {
  const std::string value = trim(text);
  const auto plain = parse_number(value);
  if (!plain) {
    // Texts such as "on" for switches, when the plug-in understands them. A
    // text meant as a number must be one: the plug-in's own parsing would take
    // "inf" or "0x10" and clamp it.
    if (!looks_like_a_number(value))
      if (const auto n = plugin.value_from_text(p.id, value); n && *n >= 0.0 && *n <= 1.0)
        return *n;
    fail(kExitUsage, in_quotes(value) + " is not a value of " + p.title + "; give a number in " +
                         (p.units.empty() || p.units == "-" ? "its units" : p.units));
  }
  // The range comes from converting both ends. A parameter may run downwards, for example from 0
  // at normalised 0 to -60 at 1, so the ends are sorted before the comparison.
  const double low = plugin.to_plain(p.id, 0.0), high = plugin.to_plain(p.id, 1.0);
  const double lo = std::min(low, high), hi = std::max(low, high);
  if (*plain < lo || *plain > hi)
    fail(kExitUsage, p.title + " = " + value + " is outside its range " +
                         value_with_units(plugin, p, 0.0) + " to " +
                         value_with_units(plugin, p, 1.0));
  // The conversion can land a rounding error outside 0..1 even for a value at the edge of the
  // range.
  return std::clamp(plugin.to_normalized(p.id, *plain), 0.0, 1.0);
}

ParameterValue parse_setting(const PluginInstance& plugin, const std::vector<Parameter>& parameters,
                             std::string_view spec, bool normalized) {
  // Splits at the last '=', so a title may contain one but a value may not: "A=B=3" sets "A=B" to
  // 3.
  const auto eq = spec.rfind('=');
  if (eq == std::string_view::npos)
    fail(kExitUsage, in_quotes(spec) + " should read TITLE=VALUE, e.g. Threshold=-20");
  const Parameter& p = find_parameter(parameters, trim(spec.substr(0, eq)));
  const std::string value_text = trim(spec.substr(eq + 1));
  // Values in units go through the plug-in's conversion; below this line the text must already be
  // a number from 0 to 1, and words such as "on" are not tried.
  if (!normalized) return {p.id, checked_normalized(plugin, p, value_text)};
  const auto n = parse_number(value_text);
  if (!n || *n < 0.0 || *n > 1.0)
    fail(kExitUsage, "the normalised value of " + p.title + " must be a number from 0 to 1, not '" +
                         value_text + "'");
  return {p.id, *n};
}

// Spreads the presets evenly over 0..1: with five names, index 2 gives 2 / 4 = 0.5. A single
// preset sits at 0, which also avoids dividing by zero.
double Presets::normalized(std::size_t index) const {
  return names.size() <= 1 ? 0.0
                           : static_cast<double>(index) / static_cast<double>(names.size() - 1);
}

// Uses the first program-change parameter that has steps. Without one the names stay empty, which
// read_settings reports as having no presets.
Presets presets_of(const PluginInstance& plugin, const std::vector<Parameter>& parameters) {
  Presets presets;
  for (const Parameter& p : parameters) {
    if ((p.flags & vst3::ParameterInfo::kIsProgramChange) == 0 || p.step_count <= 0) continue;
    presets.id = p.id;
    // step_count counts the steps between values, so there is one more value than steps: 4 steps
    // give five names, at 0, 0.25, 0.5, 0.75 and 1. Presets::normalized relies on this to arrive
    // at the same positions.
    for (vst3::int32 i = 0; i <= p.step_count; ++i) {
      const double n = static_cast<double>(i) / p.step_count;
      presets.names.push_back(plugin.value_text(p.id, n).value_or("preset " + std::to_string(i)));
    }
    break;
  }
  return presets;
}

// ---- Settings ----

Settings read_settings(const ParsedArgs& args, PluginInstance& plugin) {
  Settings settings;
  const std::vector<Parameter> parameters = plugin.parameters();
  // Accepts 0 to 60000 milliseconds; leaving the option out means no wait.
  settings.settle_ms = static_cast<int>(args.get_integer("settle", 0, 60000).value_or(0));

  if (const auto file = args.get("load-state")) {
    auto bytes = read_bytes(*file);
    // The instance's present state serves as the measure: the file must be exactly as long as the
    // chunk save_state_file would write. This catches a wrong file by its size, not by its
    // content.
    const PluginState current = plugin.save_state();
    const std::size_t expected =
        state_in_component(current) ? current.component.size() : current.controller.size();
    if (bytes.size() != expected)
      fail(kExitFile, "state file " + *file + " has " + std::to_string(bytes.size()) +
                          " bytes; this plug-in's state record has " + std::to_string(expected) +
                          " (write one with render --save-state)");
    settings.state = std::move(bytes);
  }
  if (const auto name = args.get("preset")) {
    const Presets presets = presets_of(plugin, parameters);
    if (presets.names.empty()) fail(kExitUsage, "this plug-in has no factory presets");
    // An index equal to the number of names means not found. The search does not stop at a match,
    // so of several names that differ in case alone the last one is taken.
    std::size_t index = presets.names.size();
    for (std::size_t i = 0; i < presets.names.size(); ++i)
      if (same_text_ignoring_case(presets.names[i], *name)) index = i;
    if (index == presets.names.size()) {
      std::string list;
      for (const auto& n : presets.names) list += "\n  " + n;
      fail(kExitUsage, "no preset '" + *name + "'; the presets are:" + list);
    }
    // The order of these pushes is the order apply_settings works in: the preset goes first, so
    // that bypass and single parameters can change what it set.
    settings.values.push_back({presets.id, presets.normalized(index)});
  }
  if (args.has("bypass")) {
    // kNoParamId stands for no bypass parameter until one with the flag turns up.
    vst3::ParamID bypass = vst3::kNoParamId;
    for (const Parameter& p : parameters)
      if ((p.flags & vst3::ParameterInfo::kIsBypass) != 0) bypass = p.id;
    if (bypass == vst3::kNoParamId) fail(kExitUsage, "this plug-in has no bypass switch");
    settings.values.push_back({bypass, 1.0});
  }
  // All --set values come before all --set-normalized ones, however they were mixed on the command
  // line, so for the same parameter the normalised one wins.
  for (const std::string& spec : args.all("set"))
    settings.values.push_back(parse_setting(plugin, parameters, spec, false));
  for (const std::string& spec : args.all("set-normalized"))
    settings.values.push_back(parse_setting(plugin, parameters, spec, true));
  // Checked here so that a missing folder shows up before the work starts, not when the state is
  // saved. A bare file name has an empty parent path and means the current folder.
  if (const auto path = args.get("save-state")) {
    settings.save_state = *path;
    const fs::path folder = settings.save_state->parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec))
      fail(kExitFile, "cannot write " + *path + ": the folder " + folder.string() +
                          " does not exist (create it first)");
  }
  return settings;
}

void apply_settings(PluginInstance& plugin, const Settings& settings) {
  // The instance's own state decides which chunk the bytes go into, by the same rule read_settings
  // used to check their size; the other chunk stays empty.
  if (settings.state) {
    PluginState state;
    (state_in_component(plugin.save_state()) ? state.component : state.controller) =
        *settings.state;
    try {
      plugin.load_state(state);
    } catch (const std::exception& e) {
      fail(kExitPlugin, std::string("the plug-in refused the state file: ") + e.what());
    }
  }
  // One value per parameter and flush: a later setting of a parameter wins,
  // in the order given.
  for (std::size_t i = 0; i < settings.values.size();) {
    // Queues values until add refuses one, then flushes. The break skips ++i, so the refused value
    // is tried again in the next round: for A=0.2, B=0.5, A=0.8 the first flush carries A and B,
    // and the second carries A=0.8. Sending both values of A together would lose the order between
    // them.
    for (; i < settings.values.size(); ++i) {
      const ParameterValue& v = settings.values[i];
      plugin.set_normalized(v.id, v.normalized);
      if (!plugin.input_changes().add(v.id, 0, v.normalized)) break;
    }
    // Each round must be accepted before the next is queued; with no values there is no round and
    // no flush.
    if (plugin.flush_parameters() != vst3::kResultOk)
      fail(kExitPlugin, "the plug-in refused the parameter settings");
  }
  // A processor of its own may skip changes in a call without audio; it gets
  // them again with the first block.
  if (!plugin.single_component())
    for (const ParameterValue& v : settings.values)
      plugin.input_changes().add(v.id, 0, v.normalized);
  // Only on request: a plug-in that is deterministic offline (ours) needs no wait.
  if (settings.settle_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.settle_ms));
}

// Writes one chunk, the component's if it has any bytes, else the controller's. read_settings and
// apply_settings choose the same way, so a file saved here can be given to --load-state.
void save_state_file(const PluginInstance& plugin, const fs::path& path) {
  PluginState state;
  try {
    state = plugin.save_state();
  } catch (const std::exception& e) {
    fail(kExitPlugin, std::string("the plug-in did not give its state: ") + e.what());
  }
  const auto& bytes = state_in_component(state) ? state.component : state.controller;
  // Opened after the state has been fetched, so a plug-in that fails to give its state does not
  // get as far as an output file.
  PendingFile file(path);
  const char* data = reinterpret_cast<const char*>(bytes.data());
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked for, so the loop goes on from where it stopped; an empty
  // chunk skips it and gives an empty file.
  while (left > 0) {
    const ssize_t n = ::write(file.fd(), data, left);
    if (n <= 0) fail(kExitFile, "writing " + path.string() + " failed");
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Reached once all bytes are written; a failed write ends in fail before this.
  file.commit();
}

}  // namespace ovrin_host
