// The plug-in folder's one entry-point file, whatever the format it is built
// for:
//
//   #include "framework/PluginEntry.h"
//   OVRIN_DEFINE_PLUGIN_ENTRY_POINTS(MyPlugin, my_registration())
//
// where MyPlugin derives from OvrinPlug::IPlug and is constructible from an
// InstanceContext, and my_registration() returns a PluginRegistration that
// lives as long as the process (threads may read it at exit). The
// format layer turns that into the functions its hosts look up.
#pragma once

#include "framework/IPlug.h"
#include "framework/PluginRegistration.h"

#if defined(OVRIN_PLUG_FORMAT_CLAP)
#include "framework/clap/ClapEntry.h"
#define OVRIN_DEFINE_PLUGIN_ENTRY_POINTS(PluginClass, registration_expression)    \
  namespace OvrinPlug {                                                           \
  IPlugCLAP* create_plugin_instance(const InstanceContext& context) {             \
    return new PluginClass(context);                                              \
  }                                                                               \
  const PluginRegistration& plugin_identity() { return registration_expression; } \
  }                                                                               \
  OVRIN_DEFINE_CLAP_ENTRY_POINTS()
#elif defined(OVRIN_PLUG_FORMAT_LV2)
#include "framework/LV2Entry.h"
#define OVRIN_DEFINE_PLUGIN_ENTRY_POINTS(PluginClass, registration_expression)    \
  namespace OvrinPlug {                                                           \
  IPlugLV2* create_plugin_instance(const InstanceContext& context) {              \
    return new PluginClass(context);                                              \
  }                                                                               \
  const PluginRegistration& plugin_identity() { return registration_expression; } \
  }                                                                               \
  OVRIN_DEFINE_LV2_ENTRY_POINTS()
#else
#include "framework/ModuleEntry.h"
#define OVRIN_DEFINE_PLUGIN_ENTRY_POINTS(PluginClass, registration_expression) \
  namespace OvrinPlug {                                                        \
  IPlugVST3* create_plugin_instance(const InstanceContext& context) {          \
    return new PluginClass(context);                                           \
  }                                                                            \
  ModuleRegistration plugin_registration() {                                   \
    return vst3_module_registration(registration_expression);                  \
  }                                                                            \
  }                                                                            \
  OVRIN_DEFINE_MODULE_ENTRY_POINTS()
#endif
