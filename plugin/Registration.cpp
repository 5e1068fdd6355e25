#include "plugin/Registration.h"

#include "plugin/CompressorGraph.h"
#include "plugin/CompressorParameters.h"
#include "plugin/StereoCompressorParameters.h"
#include "support/Version.h"

namespace Ovrin {
namespace {
OvrinPlug::OutputValue gain_reduction_output(bool listed_as_parameter) {
  return {kGainReductionOutput.name, kGainReductionOutput.symbol, kGainReductionOutput.label,
          kGainReductionOutput.min,  kGainReductionOutput.max,    listed_as_parameter};
}
}  // namespace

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
    r.main_channel_count = 1;
    r.class_id = OvrinPlug::make_unique_id(kClassIdPrefix, kVendorCode, kPluginCode);
    // Fixed for good once released: saved sessions and presets refer to it.
    r.uri = OVRIN_PLUGIN_URI;
    r.reverse_domain_id = "audio.velmor.ovrin-colored-compressor";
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
    // A port only: the mono VST 3 plug-in's parameter list stays as released.
    c.outputs = {gain_reduction_output(false)};
    return c;
  }();
  return config;
}

const OvrinPlug::PluginRegistration& stereo_registration() {
  // Never destroyed, as the mono's.
  static const OvrinPlug::PluginRegistration& data = *new OvrinPlug::PluginRegistration([] {
    OvrinPlug::PluginRegistration r = registration();
    r.name = "Ovrin Colored Compressor Stereo";
    r.main_channel_count = 2;
    r.class_id = OvrinPlug::make_unique_id(kClassIdPrefix, kVendorCode, kStereoPluginCode);
    // Fixed for good once released, as the mono's.
    r.uri = OVRIN_STEREO_PLUGIN_URI;
    r.reverse_domain_id = "audio.velmor.ovrin-colored-compressor-stereo";
    return r;
  }());
  return data;
}

const OvrinPlug::PluginConfig& stereo_plugin_config() {
  static const OvrinPlug::PluginConfig config = [] {
    OvrinPlug::PluginConfig c = plugin_config();
    c.plugin_name = stereo_registration().name;
    c.plugin_code = kStereoPluginCode;
    c.parameter_count = kStereoParameterCount;
    c.preset_slot_count = static_cast<int>(kStereoFactoryPresets.size());
    // Two main inputs, then the two side-chain channels.
    c.channel_configuration = "4-2";
    c.side_chain_channels = StereoCompressorGraph::kChannels;
    c.outputs = {gain_reduction_output(true)};
    return c;
  }();
  return config;
}
}  // namespace Ovrin
