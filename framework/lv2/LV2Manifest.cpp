/*
 * Writes the Turtle text of an LV2 bundle from a plug-in object and its registration. Three
 * documents come out: a manifest naming the plug-in, its UI and its presets, a description of
 * features and ports, and the preset values. They refer to each other by URI and port symbol, so
 * both come from helpers shared between the documents. Port indexes count up in writing order, so
 * moving a port here also means moving it in IPlugLV2's layout.
 */
#include "framework/lv2/LV2Manifest.h"

#include "framework/lv2/IPlugLV2.h"

#include <charconv>
#include <cctype>
#include <sstream>

namespace OvrinPlug {
namespace {

constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle decimal: the shortest text that reads back as the same double,
// always with a point so that it is not taken for an integer.
std::string decimal(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  std::string out(text, result.ptr);
  // 20 prints as "20" and becomes "20.0"; 0.5 stays as it is.
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Inside a Turtle string a bare quote would end it and a backslash would start an escape, so
    // both get a backslash in front.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string iri(const std::string& uri) { return "<" + uri + ">"; }

const char* category_class(PluginCategory category) {
  switch (category) {
    case PluginCategory::kCompressor:
      return "lv2:CompressorPlugin";
    case PluginCategory::kDynamics:
      return "lv2:DynamicsPlugin";
    case PluginCategory::kEffect:
      // Plain effects share the fallback; the caller then writes lv2:Plugin twice, which states
      // the same fact again and changes nothing.
      break;
  }
  return "lv2:Plugin";
}

// The units vocabulary of the hosts; labels it has no word for ("-", a ratio,
// an exponent) get no unit rather than a wrong one.
const char* unit_for(const std::string& label) {
  // Matching is exact, case included: "ms" finds a unit, "MS" does not.
  if (label == "ms") return "units:ms";
  if (label == "dB") return "units:db";
  if (label == "s") return "units:s";
  if (label == "Hz") return "units:hz";
  if (label == "%") return "units:pc";
  return nullptr;
}

}  // namespace

// Folds three version numbers into LV2's two: "1.2.3" gives minor 1004 and micro 3, and "2" gives
// 2000 and 0 because missing parts stay zero. Doubling the middle part keeps the minor even, as
// LV2 uses odd numbers for development versions.
LV2Version lv2_version(const std::string& version) {
  int parts[3] = {0, 0, 0};
  std::istringstream in(version);
  std::string part;
  for (int i = 0; i < 3 && std::getline(in, part, '.'); ++i) parts[i] = std::atoi(part.c_str());
  return {1000 * parts[0] + 2 * parts[1], parts[2]};
}

// Letters and digits are lowercased, and each run of other characters between them becomes one
// underscore: "Attack (ms)" gives "attack_ms". Hosts and presets identify ports by symbol, so
// parameter names must differ in more than case and punctuation, and renaming a parameter breaks
// presets saved under the old symbol.
std::string lv2_port_symbol(const std::string& name) {
  std::string symbol;
  bool gap = false;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      // Written only once another letter or digit follows, so leading and trailing gaps leave
      // nothing.
      if (gap && !symbol.empty()) symbol += '_';
      symbol += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      gap = false;
    } else {
      gap = true;
    }
  }
  // An LV2 symbol can't be empty or start with a digit: "2nd Gain" becomes "_2nd_gain", and a name
  // with no letters or digits becomes "_".
  if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0]))) symbol = "_" + symbol;
  return symbol;
}

LV2BundleDescription describe_lv2_bundle(const IPlug& plugin,
                                         const PluginRegistration& registration,
                                         const std::string& binary) {
  // "plugin.so" gives "plugin"; a name without a dot is kept whole, since npos as a length takes
  // everything.
  const std::string stem = binary.substr(0, binary.rfind('.'));
  const std::string plugin_ttl = stem + ".ttl";
  const std::string uri = iri(registration.uri);
  const std::string ui = iri(lv2_ui_uri(registration));
  LV2BundleDescription out;

  // ---- manifest.ttl: what hosts read to find everything else ----
  std::ostringstream manifest;
  manifest << kPrefixes;
  manifest << uri << "\n  a lv2:Plugin ;\n  lv2:binary <" << binary << "> ;\n  rdfs:seeAlso <"
           << plugin_ttl << "> .\n\n";
  manifest << ui << "\n  a ui:X11UI ;\n  ui:binary <" << binary << "> ;\n  rdfs:seeAlso <"
           << plugin_ttl << "> .\n";
  for (int slot = 0; slot < plugin.preset_slot_count(); ++slot) {
    // Slots not made are skipped here and in the presets document alike, so every preset announced
    // is also described. The URI keeps the slot's own number, gaps included.
    if (!plugin.preset_slot(slot).made) continue;
    manifest << "\n"
             << iri(lv2_preset_uri(registration, slot)) << "\n  a pset:Preset ;\n  lv2:appliesTo "
             << uri << " ;\n  rdfs:label " << quoted(plugin.preset_slot(slot).name)
             << " ;\n  rdfs:seeAlso <presets.ttl> .\n";
  }
  out.manifest = manifest.str();

  // ---- the plug-in: identity, features, ports ----
  const LV2Version version = lv2_version(registration.version);
  std::ostringstream ttl;
  ttl << kPrefixes;
  ttl << uri << "\n  a lv2:Plugin, " << category_class(registration.category)
      << ", doap:Project ;\n"
      << "  doap:name " << quoted(registration.name) << " ;\n"
      << "  doap:maintainer [\n    foaf:name " << quoted(registration.vendor);
  // The maintainer block is left without a closing separator, so each optional entry brings its
  // own leading semicolon.
  if (!registration.vendor_email.empty())
    ttl << " ;\n    foaf:mbox " << iri("mailto:" + registration.vendor_email);
  if (!registration.vendor_url.empty())
    ttl << " ;\n    foaf:homepage " << iri(registration.vendor_url);
  ttl << "\n  ] ;\n";
  if (!registration.license_url.empty())
    ttl << "  doap:license " << iri(registration.license_url) << " ;\n";
  ttl << "  lv2:minorVersion " << version.minor << " ;\n  lv2:microVersion " << version.micro
      << " ;\n"
      << "  lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options, "
         "bufsz:boundedBlockLength ;\n"
      << "  opts:supportedOption bufsz:maxBlockLength ;\n"
      << "  lv2:extensionData state:interface ;\n"
      << "  ui:ui " << ui << " ;\n";
  // Advances with each port_start. With 2 parameters and stereo in and out: parameters 0 and 1,
  // enabled 2, free-wheeling 3, inputs 4 and 5, outputs 6 and 7.
  int index = 0;
  // Index 0 opens the lv2:port list and later ports continue it with a comma. Callers end their
  // block at the bracket, without punctuation, so that the next port or the final full stop can
  // follow.
  auto port_start = [&](const char* classes) {
    ttl << (index == 0 ? "  lv2:port [\n" : " , [\n") << "    a " << classes << " ;\n"
        << "    lv2:index " << index << " ;\n";
    ++index;
  };
  for (int i = 0; i < plugin.parameter_count(); ++i) {
    const Parameter& p = plugin.parameter(i);
    port_start("lv2:InputPort, lv2:ControlPort");
    // The knobs' travel follows a power law (the shape): no port property
    // describes that, and "logarithmic" would be false, so none is given.
    ttl << "    lv2:symbol " << quoted(lv2_port_symbol(p.name())) << " ;\n"
        << "    lv2:name " << quoted(p.name()) << " ;\n"
        << "    lv2:default " << decimal(plugin.start_value(i)) << " ;\n"
        << "    lv2:minimum " << decimal(p.min()) << " ;\n"
        << "    lv2:maximum " << decimal(p.max());
    if (const char* unit = unit_for(p.label())) ttl << " ;\n    units:unit " << unit;
    ttl << "\n  ]";
  }
  port_start("lv2:InputPort, lv2:ControlPort");
  ttl << "    lv2:symbol \"enabled\" ;\n    lv2:name \"Enabled\" ;\n"
      << "    lv2:designation lv2:enabled ;\n"
      << "    lv2:default 1 ;\n    lv2:minimum 0 ;\n    lv2:maximum 1 ;\n"
      << "    lv2:portProperty lv2:toggled, lv2:integer\n  ]";
  port_start("lv2:InputPort, lv2:ControlPort");
  ttl << "    lv2:symbol \"free_wheeling\" ;\n    lv2:name \"Free-wheeling\" ;\n"
      << "    lv2:designation lv2:freeWheeling ;\n"
      << "    lv2:default 0 ;\n    lv2:minimum 0 ;\n    lv2:maximum 1 ;\n"
      << "    lv2:portProperty lv2:toggled, lv2:integer, pprops:notOnGUI, pprops:notAutomatic\n"
      << "  ]";
  auto audio_ports = [&](const char* classes, const char* symbol, std::string_view name,
                         int count) {
    for (int c = 0; c < count; ++c) {
      port_start(classes);
      ttl << "    lv2:symbol \"" << symbol;
      // A single channel keeps the bare symbol "in"; two become "in_1" and "in_2".
      if (count > 1) ttl << '_' << c + 1;
      ttl << "\" ;\n    lv2:name \"" << name;
      if (count > 1) ttl << ' ' << c + 1;
      ttl << "\"\n  ]";
    }
  };
  audio_ports("lv2:InputPort, lv2:AudioPort", "in", kMainInputBusName,
              plugin.input_channel_count());
  audio_ports("lv2:OutputPort, lv2:AudioPort", "out", kMainOutputBusName,
              plugin.output_channel_count());
  ttl << " .\n\n";
  ttl << ui << "\n  a ui:X11UI ;\n"
      << "  lv2:requiredFeature ui:parent ;\n"
      << "  lv2:optionalFeature ui:resize, ui:touch, ui:idleInterface ;\n"
      << "  lv2:extensionData ui:idleInterface .\n";
  out.plugin = ttl.str();

  // ---- the factory presets, as the values they produce ----
  std::ostringstream presets;
  presets << kPrefixes;
  for (int slot = 0; slot < plugin.preset_slot_count(); ++slot) {
    const PresetSlot& preset = plugin.preset_slot(slot);
    if (!preset.made) continue;
    presets << iri(lv2_preset_uri(registration, slot)) << "\n  a pset:Preset ;\n"
            << "  lv2:appliesTo " << uri << " ;\n  rdfs:label " << quoted(preset.name) << " ;\n";
    int pos = 0;
    for (int i = 0; i < plugin.parameter_count() && pos >= 0; ++i) {
      double value = 0.0;
      // Values are read in parameter order, each call returning the position for the next. A
      // negative position ends the list, and the preset keeps the ports already written.
      pos = preset.values.get_double(value, pos);
      if (pos < 0) break;
      // Stored values outside a range take effect clamped; the preset says so.
      const Parameter& p = plugin.parameter(i);
      presets << (i == 0 ? "  lv2:port [\n" : " , [\n") << "    lv2:symbol "
              << quoted(lv2_port_symbol(p.name())) << " ;\n    pset:value "
              << decimal(p.clamp(value)) << "\n  ]";
    }
    presets << " .\n\n";
  }
  out.presets = presets.str();
  return out;
}

}  // namespace OvrinPlug
