// The CLAP module side: the two functions the plug-in folder provides
// (through OVRIN_DEFINE_PLUGIN_ENTRY_POINTS), the descriptor and factory built
// from them, and the exported entry.
#pragma once

#include "clap/plugin.h"
#include "framework/PluginConfig.h"
#include "framework/PluginRegistration.h"
#include "framework/clap/IPlugCLAP.h"

namespace OvrinPlug {

// ---- Implemented by the plug-in folder ----

// [main-thread, under the module's creation lock] A new instance; may throw.
IPlugCLAP* create_plugin_instance(const InstanceContext& context);
// [thread-safe] Name, vendor, ids, ...; the same object every call.
const PluginRegistration& plugin_identity();

// ---- The entry's functions; none lets an exception out ----

// [any thread, never beside another call into the module] Counted: only the
// first init and the last deinit do work.
bool CLAP_CALL clap_module_init(const char* plugin_path) noexcept;
void CLAP_CALL clap_module_deinit() noexcept;
// [thread-safe] The plug-in factory, null for any other id.
const void* CLAP_CALL clap_module_factory(const char* factory_id) noexcept;

}  // namespace OvrinPlug

#if defined(_WIN32)
#define OVRIN_CLAP_EXPORT __declspec(dllexport)
#else
#define OVRIN_CLAP_EXPORT __attribute__((visibility("default")))
#endif

// The entry is data, not a function; `extern` gives the const object the
// external linkage a host's lookup needs.
#define OVRIN_DEFINE_CLAP_ENTRY_POINTS()                                               \
  extern "C" {                                                                         \
  OVRIN_CLAP_EXPORT extern const clap::PluginEntry clap_entry;                         \
  const clap::PluginEntry clap_entry = {clap::kVersion, ::OvrinPlug::clap_module_init, \
                                        ::OvrinPlug::clap_module_deinit,               \
                                        ::OvrinPlug::clap_module_factory};             \
  }
