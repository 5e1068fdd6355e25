// Who a plug-in is, in no format's terms: the plug-in folder fills it once and
// each format adapter maps it onto what its hosts read (the VST 3 factory and
// class description, the LV2 bundle's descriptions).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace OvrinPlug {

// What kind of effect the plug-in is; each format names it in its own terms.
enum class PluginCategory { kEffect, kDynamics, kCompressor };

struct PluginRegistration {
  std::string name;  // shown in hosts' plug-in lists
  std::string vendor;
  std::string vendor_url;    // "https://..."
  std::string vendor_email;  // the bare address
  std::string version;       // "major.minor.bugfix"
  std::string license_url;   // the licence's web page, e.g. the MIT licence's
  PluginCategory category = PluginCategory::kEffect;
  // The main buses' channels (1 mono, 2 stereo), for the formats whose hosts
  // file plug-ins by it before making one; 0 when the plug-in says nothing.
  int main_channel_count = 0;
  // The 16-byte class identifier of binary plug-in interfaces; never changes.
  std::array<std::uint8_t, 16> class_id{};
  // The plug-in's URI for formats that name plug-ins by URI; never changes.
  std::string uri;
  // The plug-in's id in reverse-domain form ("com.vendor.product") for
  // formats that name plug-ins so; never changes.
  std::string reverse_domain_id;
};

// The class identifier: eight fixed bytes, then the vendor's and the plug-in's
// four-character codes, most significant byte first.
constexpr std::array<std::uint8_t, 16> make_unique_id(const std::array<std::uint8_t, 8>& prefix,
                                                      std::uint32_t vendor_code,
                                                      std::uint32_t plugin_code) {
  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < 8; ++i) id[i] = prefix[i];
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned shift = 24 - 8 * static_cast<unsigned>(i);
    id[8 + i] = static_cast<std::uint8_t>((vendor_code >> shift) & 0xFFu);
    id[12 + i] = static_cast<std::uint8_t>((plugin_code >> shift) & 0xFFu);
  }
  return id;
}

}  // namespace OvrinPlug
