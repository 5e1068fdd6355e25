// What a plug-in class tells the framework about itself when it is constructed.
#pragma once

#include <cstdint>
#include <string>

namespace OvrinPlug {

// A four-character code: the first character is the most significant byte.
constexpr std::uint32_t four_char_code(const char (&text)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

struct PluginConfig {
  std::string plugin_name;
  std::string product_name;
  std::string vendor_name;
  // 0xMMMMmmbb: major in the upper 16 bits, minor and bug-fix in one byte each.
  std::int32_t version = 0;
  std::uint32_t plugin_code = 0;
  std::uint32_t vendor_code = 0;
  int parameter_count = 0;
  int preset_slot_count = 0;
  // Space-separated "<inputs>-<outputs>" pairs, e.g. "1-1" or "1-1 2-2".
  std::string channel_configuration;
  int latency = 0;  // samples
  int tail = 0;     // samples
  bool midi_input = false;
  bool instrument = false;
  int side_chain_channels = 0;
};

// Handed by the module to create_plugin_instance and on, unchanged, to the
// plug-in's base class.
struct InstanceContext {
  // The module's own handle (dlopen handle or HINSTANCE), null when unknown.
  void* module_handle = nullptr;
};

}  // namespace OvrinPlug
