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

}  // namespace OvrinPlug
