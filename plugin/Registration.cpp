#include "plugin/Registration.h"

#include "plugin/CompressorGraph.h"
#include "plugin/CompressorParameters.h"

namespace Ovrin {
const OvrinPlug::PluginConfig& plugin_config() {
  static const OvrinPlug::PluginConfig config = [] {
    OvrinPlug::PluginConfig c;
    c.plugin_name = "OvrinColoredCompressor";
    c.product_name = "";
    c.vendor_name = "Velmor";
    c.version = 0x00010000;
    c.plugin_code = kPluginCode;
    c.vendor_code = kVendorCode;
    c.parameter_count = kParameterCount;
    c.preset_slot_count = static_cast<int>(kFactoryPresets.size());
    c.channel_configuration = "1-1";
    return c;
  }();
  return config;
}

OvrinPlug::ModuleRegistration module_registration() {
  OvrinPlug::ModuleRegistration r;
  r.factory.vendor = "Velmor";
  r.factory.url = "https://velmor.audio";
  r.factory.email = "mailto:support@velmor.audio";
  r.factory.flags = vst3::PFactoryInfo::kUnicode;
  r.plugin_class.cid = OvrinPlug::make_class_id(kClassIdPrefix, kVendorCode, kPluginCode);
  r.plugin_class.cardinality = vst3::PClassInfo::kManyInstances;
  r.plugin_class.category = "Audio Module Class";
  r.plugin_class.name = "OvrinColoredCompressor";
  r.plugin_class.class_flags = 2;  // simple mode supported
  r.plugin_class.sub_categories = "Fx|Dynamics";
  r.plugin_class.vendor = "";
  r.plugin_class.version = "1.0.0";
  r.plugin_class.sdk_version = "VST 3.6.0";
  return r;
}
}  // namespace Ovrin
