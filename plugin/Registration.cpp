#include "plugin/Registration.h"

#include "plugin/CompressorGraph.h"
#include "plugin/CompressorParameters.h"
#include "support/Version.h"

namespace Ovrin {
const OvrinPlug::PluginRegistration& registration() {
  // Never destroyed: a host's threads may still ask for it at process exit.
  static const OvrinPlug::PluginRegistration& data = *new OvrinPlug::PluginRegistration([] {
    OvrinPlug::PluginRegistration r;
    r.name = "OvrinColoredCompressor";
    r.vendor = "Velmor";
    r.vendor_url = "https://velmor.audio";
    r.vendor_email = "support@velmor.audio";
    r.license_url = "https://opensource.org/licenses/MIT";
    r.version = OVRIN_VERSION;
    r.category = OvrinPlug::PluginCategory::kCompressor;
    r.class_id = OvrinPlug::make_unique_id(kClassIdPrefix, kVendorCode, kPluginCode);
    // Fixed for good once released: saved sessions and presets refer to it.
    r.uri = OVRIN_PLUGIN_URI;
    return r;
  }());
  return data;
}

const OvrinPlug::PluginConfig& plugin_config() {
  static const OvrinPlug::PluginConfig config = [] {
    OvrinPlug::PluginConfig c;
    c.plugin_name = registration().name;
    c.product_name = "";
    c.vendor_name = registration().vendor;
    c.version = (OVRIN_VERSION_MAJOR << 16) | (OVRIN_VERSION_MINOR << 8) | OVRIN_VERSION_PATCH;
    c.plugin_code = kPluginCode;
    c.vendor_code = kVendorCode;
    c.parameter_count = kParameterCount;
    c.preset_slot_count = static_cast<int>(kFactoryPresets.size());
    c.channel_configuration = "1-1";
    return c;
  }();
  return config;
}
}  // namespace Ovrin
