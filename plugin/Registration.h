// Who the plug-in is to the host: the configuration given to the framework and
// the factory's description of the module's one class.
#pragma once

#include "framework/ModuleEntry.h"
#include "framework/PluginConfig.h"

#include <array>
#include <cstdint>

namespace Ovrin {
inline constexpr std::uint32_t kVendorCode = OvrinPlug::four_char_code("Velm");
inline constexpr std::uint32_t kPluginCode = OvrinPlug::four_char_code("OvCC");
// First eight bytes of the class id; the two codes above make up the rest.
inline constexpr std::array<std::uint8_t, 8> kClassIdPrefix{0x4F, 0x76, 0x72, 0x69,
                                                            0x6E, 0x43, 0x43, 0x31};

// The framework configuration: ten parameters, two preset slots, mono in and out.
const OvrinPlug::PluginConfig& plugin_config();
// The factory's and the class's description (vendor, class id, categories).
OvrinPlug::ModuleRegistration module_registration();
}  // namespace Ovrin
