// A loaded module and what the commands do with its instances: find the
// bundle, check that it is an effect, make instances, and turn the command
// line's settings (parameters by title, a factory preset, a state file,
// bypass) into what the instance is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "hosting/clap_instance.h"
#include "hosting/clap_module.h"
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

namespace ovrin_host {

// The options every command that loads a module shares.
std::vector<OptionSpec> plugin_options();
// Options of commands that configure the instance (render, measure curve).
std::vector<OptionSpec> settings_options();

// --plugin when given; otherwise our bundle from ~/.vst3, then from the
// system folders, then from the build tree this program was built in.
std::filesystem::path locate_plugin(const std::optional<std::string>& given);

class Session {
 public:
  // Loads the module (a CLAP module when the path ends in .clap, else a VST 3
  // bundle or module) and picks its audio effect class or plug-in (the one
  // named by `class_name` when given: a class name, a CLAP plug-in's name or
  // id). kExitPlugin errors when it does not load or has no effect.
  Session(const std::filesystem::path& path, const std::optional<std::string>& class_name);

  // The VST 3 module; null for a CLAP module.
  Ovrin::hosting::Module* module() { return module_.get(); }
  // The CLAP module; null for a VST 3 module.
  Ovrin::hosting::ClapModule* clap_module() { return clap_module_.get(); }
  // The name of the effect the instances are made of.
  const std::string& effect_name() const;
  // An initialised instance; kExitPlugin when creation fails or it has no
  // audio input and output.
  std::unique_ptr<Ovrin::hosting::PluginInstance> instantiate();

 private:
  void pick_vst3_class(const std::filesystem::path& path,
                       const std::optional<std::string>& class_name);
  void pick_clap_plugin(const std::filesystem::path& path,
                        const std::optional<std::string>& class_name);

  std::unique_ptr<Ovrin::hosting::Module> module_;
  const Ovrin::hosting::ClassInfo* class_ = nullptr;
  std::unique_ptr<Ovrin::hosting::ClapModule> clap_module_;
  const Ovrin::hosting::ClapDescriptor* clap_plugin_ = nullptr;
};

// A parameter value for the instance, already normalised.
struct ParameterValue {
  vst3::ParamID id = vst3::kNoParamId;
  double normalized = 0;
};

// The parameter of `title` (exact, then ignoring case); kExitUsage naming the
// titles when there is none.
const Ovrin::hosting::Parameter& find_parameter(
    const std::vector<Ovrin::hosting::Parameter>& parameters, std::string_view title);
// "Title=value" in the parameter's plain units (or a text the plug-in accepts,
// like "on"), or normalised in [0, 1] with `normalized`. kExitUsage on an
// unknown title or a value outside the range, saying what the range is.
ParameterValue parse_setting(const Ovrin::hosting::PluginInstance& plugin,
                             const std::vector<Ovrin::hosting::Parameter>& parameters,
                             std::string_view spec, bool normalized);
// Plain value `text` of `p`, checked against its range.
double checked_normalized(const Ovrin::hosting::PluginInstance& plugin,
                          const Ovrin::hosting::Parameter& p, std::string_view text);

// The factory presets, from the program-change parameter's value texts.
struct Presets {
  vst3::ParamID id = vst3::kNoParamId;
  std::vector<std::string> names;
  double normalized(std::size_t index) const;
};
Presets presets_of(const Ovrin::hosting::PluginInstance& plugin,
                   const std::vector<Ovrin::hosting::Parameter>& parameters);

// What the command line asks the instance to be set to before audio runs, in
// this order: the state file, the preset, the bypass switch, the --set values.
struct Settings {
  std::optional<std::vector<std::uint8_t>> state;
  std::vector<ParameterValue> values;
  std::optional<std::filesystem::path> save_state;
  int settle_ms = 0;
};
// Reads and checks every settings option against a first instance (so that
// errors come before any output is made).
Settings read_settings(const ParsedArgs& args, Ovrin::hosting::PluginInstance& plugin);
// Gives `plugin` (started) the settings: state through the binary interface,
// values through the controller and one parameter flush on the audio path.
// Then waits settle_ms, when given, for plug-ins that prepare in the
// background even when processing offline.
void apply_settings(Ovrin::hosting::PluginInstance& plugin, const Settings& settings);
// Writes the instance's own state record (the chunk it fills) to `path`,
// through a temporary file.
void save_state_file(const Ovrin::hosting::PluginInstance& plugin,
                     const std::filesystem::path& path);

// The text of a value as the plug-in shows it, with units.
std::string value_with_units(const Ovrin::hosting::PluginInstance& plugin,
                             const Ovrin::hosting::Parameter& p, double normalized);

}  // namespace ovrin_host
