// The LV2 module side: the two functions the plug-in folder provides (through
// OVRIN_DEFINE_PLUGIN_ENTRY_POINTS), the descriptors built from them, and the
// exported C functions hosts look up.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>

#include "framework/IPlugLV2.h"
#include "framework/PluginConfig.h"
#include "framework/PluginRegistration.h"

namespace OvrinPlug {

// ---- Implemented by the plug-in folder ----

// [instantiation, under the module's creation lock] A new instance; may throw.
IPlugLV2* create_plugin_instance(const InstanceContext& context);
// [any thread] Name, vendor, URI, ...; the same object every call.
const PluginRegistration& plugin_identity();

// ---- Used by the exported functions; none lets an exception out ----

// [any thread] The plug-in's descriptor for index 0, null for any other.
const LV2_Descriptor* lv2_plugin_descriptor(std::uint32_t index) noexcept;
// [any thread] The X11 UI's descriptor for index 0, null for any other.
const LV2UI_Descriptor* lv2_ui_descriptor(std::uint32_t index) noexcept;
// [instantiation] Takes the module's creation lock and calls
// create_plugin_instance; null when that throws.
IPlugLV2* lv2_create_instance() noexcept;

}  // namespace OvrinPlug

#define OVRIN_DEFINE_LV2_ENTRY_POINTS()                                             \
  LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {     \
    return ::OvrinPlug::lv2_plugin_descriptor(index);                               \
  }                                                                                 \
  LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) { \
    return ::OvrinPlug::lv2_ui_descriptor(index);                                   \
  }
