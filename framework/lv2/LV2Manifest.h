// The LV2 bundle's description, written from a plug-in instance's own
// declarations (parameters, presets, buses) and its registration, so that the
// Turtle files can never disagree with the binary: manifest.ttl, the plug-in's
// description with its ports and UI, and the factory presets.
#pragma once

#include <string>

#include "framework/core/IPlug.h"
#include "framework/core/PluginRegistration.h"

namespace OvrinPlug {

struct LV2BundleDescription {
  std::string manifest;  // manifest.ttl
  std::string plugin;    // <binary stem>.ttl: ports, features, UI
  std::string presets;   // presets.ttl
};

// [any-thread, at build time] `binary` is the shared object's file name inside
// the bundle. Reads `plugin`'s declarations only.
LV2BundleDescription describe_lv2_bundle(const IPlug& plugin,
                                         const PluginRegistration& registration,
                                         const std::string& binary);

// A port symbol from a parameter name: lower case, every run of characters
// other than letters and digits becomes one '_' ("Makeup Gain" -> makeup_gain).
std::string lv2_port_symbol(const std::string& name);

// LV2 has no major version (a new major version is a new URI) and reads a
// minor version that is odd or 0 as a development build. A release
// "major.minor.micro" is therefore minor version 1000 * major + 2 * minor with
// the same micro version: 1.0.0 is 1000.0, 1.1.0 is 1002.0, 2.0.3 is 2000.3,
// in the order of the releases as long as a minor number stays below 500.
struct LV2Version {
  int minor = 0;
  int micro = 0;
};
LV2Version lv2_version(const std::string& version);

}  // namespace OvrinPlug
