// The CLAP module side: the descriptor and factory built from the plug-in the
// core hands over (create_plugin_instance, plugin_identity), and the module's
// one export, clap_entry. Tags: framework/core/Threads.h.
#pragma once

#include "clap/plugin.h"

namespace OvrinPlug {

// ---- The entry's functions; none lets an exception out ----

// [any-thread, never beside another call into the module] Counted: only the
// first init and the last deinit do work. The module stays loaded for good
// from the first init (Windows; on Linux it is linked so), since a host may
// unload it with instances or editors alive.
bool CLAP_CALL clap_module_init(const char* plugin_path) noexcept;
void CLAP_CALL clap_module_deinit() noexcept;
// [any-thread] The plug-in factory, null for any other id.
const void* CLAP_CALL clap_module_factory(const char* factory_id) noexcept;

}  // namespace OvrinPlug

#if defined(_WIN32)
#define OVRIN_CLAP_EXPORT __declspec(dllexport)
#else
#define OVRIN_CLAP_EXPORT __attribute__((visibility("default")))
#endif

// The entry is data, not a function. The extern declaration gives the const
// object the external linkage the host's lookup needs; the initialiser is
// constant, so the entry is complete before any code of the module runs.
#define OVRIN_DEFINE_CLAP_ENTRY_POINTS()                                               \
  extern "C" {                                                                         \
  OVRIN_CLAP_EXPORT extern const clap::PluginEntry clap_entry;                         \
  const clap::PluginEntry clap_entry = {clap::kVersion, ::OvrinPlug::clap_module_init, \
                                        ::OvrinPlug::clap_module_deinit,               \
                                        ::OvrinPlug::clap_module_factory};             \
  }
