// info: what a module offers, as a host sees it through the binary interface.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "session.h"

namespace ovrin_host {
using namespace Ovrin::hosting;

namespace {
const char* bus_type(vst3::BusType type) { return type == vst3::kMain ? "main" : "aux"; }
}  // namespace

// Prints from the outside in: the module, then the effect's buses, parameters and presets. The
// module's part comes before instantiate(), so its classes are listed even when the effect cannot
// be created.
int run_info(const std::vector<std::string>& arguments) {
  CommandSpec spec;
  spec.name = "info";
  spec.synopsis = "[--plugin PATH] [--class NAME]";
  spec.summary =
      "Lists the module's classes, the effect's buses, its parameters (id, title, units,\n"
      "range, default and current value as the plug-in shows them) and its factory presets.";
  spec.options = plugin_options();
  spec.epilogue = kPluginDefault;
  // nullopt means that the help was printed, which counts as success; no module is loaded then.
  const auto args = parse_command(spec, arguments);
  if (!args) return kExitOk;

  Session session(locate_plugin(args->get("plugin")), args->get("class"));
  // The two module pointers tell the formats apart. The one that is not null decides whether VST3
  // classes or CLAP descriptors are listed.
  if (const Module* module = session.module()) {
    std::printf("module   %s\n", module->path().string().c_str());
    // The line is left open for the optional URL; the newline comes with the "classes" heading.
    std::printf("vendor   %s", module->factory_info().vendor.c_str());
    if (!module->factory_info().url.empty())
      std::printf("  %s", module->factory_info().url.c_str());
    std::printf("\n\nclasses\n");
    for (const ClassInfo& c : module->classes()) {
      std::printf("  %-28s %-26s %s", c.category.c_str(), c.name.c_str(),
                  uid_to_string(c.cid.bytes).c_str());
      if (!c.sub_categories.empty()) std::printf("  %s", c.sub_categories.c_str());
      if (!c.version.empty()) std::printf("  %s", c.version.c_str());
      std::printf("\n");
    }
  } else if (const ClapModule* clap_module = session.clap_module()) {
    std::printf("module   %s\n\nplug-ins\n", clap_module->path().string().c_str());
    for (const ClapDescriptor& d : clap_module->plugins()) {
      std::printf("  %-36s %-26s %s  %s ", d.id.c_str(), d.name.c_str(), d.vendor.c_str(),
                  d.version.c_str());
      for (const std::string& f : d.features) std::printf(" %s", f.c_str());
      std::printf("\n");
    }
  }

  auto plugin = session.instantiate();
  std::printf("\nbuses of %s\n", session.effect_name().c_str());
  // Audio buses come before event buses, and inputs before outputs within each. VST3 bus names are
  // fixed arrays of 128 UTF-16 units, hence the bound given to to_utf8.
  for (vst3::MediaType media : {vst3::kAudio, vst3::kEvent})
    for (vst3::BusDirection dir : {vst3::kInput, vst3::kOutput})
      for (const vst3::BusInfo& bus : plugin->buses(media, dir))
        std::printf("  %-5s %-6s %-24s %d channel%s  %s%s\n",
                    media == vst3::kAudio ? "audio" : "event",
                    dir == vst3::kInput ? "input" : "output", to_utf8(bus.name, 128).c_str(),
                    bus.channelCount, bus.channelCount == 1 ? "" : "s", bus_type(bus.busType),
                    (bus.flags & vst3::BusInfo::kDefaultActive) != 0
                        ? ""
                        : ", inactive until the host activates it");

  const auto parameters = plugin->parameters();
  std::printf("\nparameters\n  %-10s %-20s %-6s %-26s %-12s %s\n", "id", "title", "units", "range",
              "default", "current");
  for (const Parameter& p : parameters) {
    // Normalized values run from 0 to 1, so the texts at both ends give the range in the
    // parameter's own units. "?" stands where no text is returned.
    const std::string range = plugin->value_text(p.id, 0.0).value_or("?") + " .. " +
                              plugin->value_text(p.id, 1.0).value_or("?");
    std::string flags;
    // The flags are separate bits, so one parameter can carry several of these notes.
    if (p.flags & vst3::ParameterInfo::kIsBypass) flags += "  (bypass)";
    if (p.flags & vst3::ParameterInfo::kIsProgramChange) flags += "  (preset)";
    if (p.flags & vst3::ParameterInfo::kIsReadOnly) flags += "  (read-only)";
    // Default and current value go through the same value_text call and can be compared as text.
    // No setting is applied in this command, so the current value is the one the instance starts
    // with.
    std::printf("  %-10u %-20s %-6s %-26s %-12s %s%s\n", p.id, p.title.c_str(), p.units.c_str(),
                range.c_str(), plugin->value_text(p.id, p.default_normalized).value_or("?").c_str(),
                plugin->value_text(p.id, plugin->normalized(p.id)).value_or("?").c_str(),
                flags.c_str());
  }

  const Presets presets = presets_of(*plugin, parameters);
  std::printf("\npresets\n");
  if (presets.names.empty()) std::printf("  (none)\n");
  // The number shown is the preset's index in the list, counted from 0.
  for (std::size_t i = 0; i < presets.names.size(); ++i)
    std::printf("  %zu  %s\n", i, presets.names[i].c_str());
  return kExitOk;
}

}  // namespace ovrin_host
