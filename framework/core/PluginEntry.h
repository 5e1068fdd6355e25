// How a plug-in folder hands its plug-in to every format's adapter: one file,
// compiled once,
//
//   #include "framework/core/PluginEntry.h"
//   OVRIN_DEFINE_PLUGIN(MyPlugin, my_registration())
//
// where MyPlugin derives from OvrinPlug::IPlug and is constructible from an
// InstanceContext, and my_registration() returns a PluginRegistration that
// lives as long as the process (threads may read it at exit). Each format's
// module then adds only its own entry points (framework/vst3/ModuleEntry.h,
// framework/lv2/LV2Entry.h). Tags: core/Threads.h.
#pragma once

#include <memory>
#include <mutex>

#include "framework/core/IPlug.h"
#include "framework/core/PluginConfig.h"
#include "framework/core/PluginRegistration.h"

namespace OvrinPlug {

// ---- Implemented by the plug-in folder (OVRIN_DEFINE_PLUGIN) ----

// [main-thread & creating] A new instance; may throw.
std::unique_ptr<IPlug> create_plugin(const InstanceContext& context);
// [any-thread] Name, vendor, URI, ...; the same object every call.
const PluginRegistration& plugin_identity();

// ---- For the adapters ----

// The creation mutex: one per process, for every format. Plug-in constructors
// share process-wide resources (decoded images, worker pools) that are set up
// on first use.
std::mutex& plugin_creation_mutex();

// [main-thread] Takes the creation mutex and calls create_plugin; null when
// that throws. (Inline, so that it is part of the adapter that calls it and
// the plug-in's library links after the adapter's.)
inline std::unique_ptr<IPlug> create_plugin_instance(const InstanceContext& context) noexcept {
  try {
    const std::lock_guard lock(plugin_creation_mutex());
    return create_plugin(context);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace OvrinPlug

#define OVRIN_DEFINE_PLUGIN(PluginClass, registration_expression)                 \
  namespace OvrinPlug {                                                           \
  std::unique_ptr<IPlug> create_plugin(const InstanceContext& context) {          \
    return std::make_unique<PluginClass>(context);                                \
  }                                                                               \
  const PluginRegistration& plugin_identity() { return registration_expression; } \
  }
