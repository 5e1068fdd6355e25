// The LV2 module side: the descriptors built on the core's plug-in
// (create_plugin and plugin_identity, framework/core/PluginEntry.h) and the
// exported C functions hosts look up. A module's entry-point file holds only
// OVRIN_DEFINE_LV2_ENTRY_POINTS().
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>

#include "framework/core/PluginEntry.h"
#include "framework/lv2/IPlugLV2.h"

namespace OvrinPlug {

// ---- Used by the exported functions; none lets an exception out ----

// [any-thread] The plug-in's descriptor for index 0, null for any other.
const LV2_Descriptor* lv2_plugin_descriptor(std::uint32_t index) noexcept;
// [any-thread] The X11 UI's descriptor for index 0, null for any other.
const LV2UI_Descriptor* lv2_ui_descriptor(std::uint32_t index) noexcept;
// [main-thread] A new plug-in (under the creation mutex) in its LV2 face;
// null when creating it fails.
std::unique_ptr<IPlugLV2> lv2_create_instance() noexcept;

}  // namespace OvrinPlug

#define OVRIN_DEFINE_LV2_ENTRY_POINTS()                                             \
  LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {     \
    return ::OvrinPlug::lv2_plugin_descriptor(index);                               \
  }                                                                                 \
  LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) { \
    return ::OvrinPlug::lv2_ui_descriptor(index);                                   \
  }
