// Who the plug-in is to hosts, in no format's terms, and the configuration it
// gives the framework; each format layer maps these for its own hosts.
#pragma once

#include "framework/core/PluginConfig.h"
#include "framework/core/PluginRegistration.h"

#include <array>
#include <cstdint>

namespace Ovrin {
inline constexpr std::uint32_t kVendorCode = OvrinPlug::four_char_code("Velm");
inline constexpr std::uint32_t kPluginCode = OvrinPlug::four_char_code("OvCC");
// First eight bytes of the class id; the two codes above make up the rest.
inline constexpr std::array<std::uint8_t, 8> kClassIdPrefix{0x4F, 0x76, 0x72, 0x69,
                                                            0x6E, 0x43, 0x43, 0x31};
// Name, vendor, version, category and the unique ids.
const OvrinPlug::PluginRegistration& registration();
// The framework configuration: ten parameters, two preset slots, mono in and out.
const OvrinPlug::PluginConfig& plugin_config();
}  // namespace Ovrin
