// The VST 3 module: the two functions it needs from the plug-in's side, and
// the helpers its entry-point file uses to define the exported C functions.
//
// A plug-in built on the core (framework/core/PluginEntry.h) needs only
//
//   #include "framework/vst3/ModuleEntry.h"
//   OVRIN_DEFINE_VST3_ENTRY_POINTS()
//
// which defines both from create_plugin and plugin_identity. A module of
// its own kind defines them itself and uses OVRIN_DEFINE_MODULE_ENTRY_POINTS.
#pragma once

#include "framework/core/PluginConfig.h"
#include "framework/core/PluginEntry.h"
#include "framework/core/PluginRegistration.h"
#include "framework/vst3/IPlugVST3.h"
#include "framework/vst3/PluginFactory.h"
#include "vst3/factory.h"

namespace OvrinPlug {

struct ModuleRegistration {
  FactoryRegistration factory;
  ClassRegistration plugin_class;
};

// The VST 3 description of a plug-in: its factory (vendor, web and mail
// address, Unicode names) and one single-component effect class with the
// plug-in's class id, name, version and the sub-categories of its category.
ModuleRegistration vst3_module_registration(const PluginRegistration& plugin);

// ---- Implemented by the module's entry-point file ----

// [main-thread & creating] A new instance's VST 3 object, with one reference.
// May throw: the module turns that into a failed creation.
IPlugVST3* create_vst3_instance(const InstanceContext& context);
// [any-thread] The factory and class descriptions; read once per process.
ModuleRegistration plugin_registration();

// ---- Used by the exported functions; none of them lets an exception out ----

// [main-thread] One reference per call: the first call builds the factory, later
// ones add a reference to it. After the last release a new one is built.
// Null only if building it failed.
vst3::IPluginFactory* module_get_plugin_factory() noexcept;
// [main-thread] Linux entry and exit; calls are counted in pairs and only the
// first entry records the handle. ModuleExit without a matching entry is false.
bool module_entry(void* shared_library_handle) noexcept;
bool module_exit() noexcept;
// [main-thread] Windows entry and exit: make the handle recorded at load time
// (record_module_handle, from DllMain) available. Both answer true.
bool module_init_dll() noexcept;
bool module_exit_dll() noexcept;
void record_module_handle(void* handle) noexcept;
#if defined(_WIN32)
// [loader lock] DllMain's work: on process attach, records the module handle
// and pins the DLL in the process (threads of ours may outlive FreeLibrary);
// every other notification is ignored.
void module_dll_main(void* instance, unsigned long reason) noexcept;
#endif
// [any-thread] The recorded module handle, null when none is known.
void* module_handle() noexcept;
// [main-thread] Takes the process-wide creation mutex and calls
// create_vst3_instance; the instance's FUnknown with one reference, or null.
vst3::FUnknown* module_create_instance(void* context) noexcept;

}  // namespace OvrinPlug

// OVRIN_DEFINE_MODULE_ENTRY_POINTS() defines the platform's exported entry
// points with the exact signatures hosts look up. Use once, at namespace scope.
#if defined(_WIN32)
// Windows: the module's .def file names what the DLL exports (GetPluginFactory,
// InitDll, ExitDll); DllMain is the loader's, looked up by the C runtime.
#define OVRIN_DEFINE_MODULE_ENTRY_POINTS()                                        \
  extern "C" ::vst3::IPluginFactory* VST3_CALL GetPluginFactory() {               \
    return ::OvrinPlug::module_get_plugin_factory();                              \
  }                                                                               \
  extern "C" bool VST3_CALL InitDll() { return ::OvrinPlug::module_init_dll(); }  \
  extern "C" bool VST3_CALL ExitDll() { return ::OvrinPlug::module_exit_dll(); }  \
  extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) { \
    ::OvrinPlug::module_dll_main(instance, reason);                               \
    return 1;                                                                     \
  }
#else
// Linux: the version script keeps everything else local.
#define OVRIN_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#define OVRIN_DEFINE_MODULE_ENTRY_POINTS()                                                \
  OVRIN_MODULE_EXPORT ::vst3::IPluginFactory* VST3_CALL GetPluginFactory() {              \
    return ::OvrinPlug::module_get_plugin_factory();                                      \
  }                                                                                       \
  OVRIN_MODULE_EXPORT bool VST3_CALL ModuleEntry(void* handle) {                          \
    return ::OvrinPlug::module_entry(handle);                                             \
  }                                                                                       \
  OVRIN_MODULE_EXPORT bool VST3_CALL ModuleExit() { return ::OvrinPlug::module_exit(); }  \
  OVRIN_MODULE_EXPORT bool VST3_CALL InitDll() { return ::OvrinPlug::module_init_dll(); } \
  OVRIN_MODULE_EXPORT bool VST3_CALL ExitDll() { return ::OvrinPlug::module_exit_dll(); }
#endif

// The VST 3 object around the core's plug-in (create_plugin, plugin_identity),
// and the module's entry points.
#define OVRIN_DEFINE_VST3_ENTRY_POINTS()                                                           \
  namespace OvrinPlug {                                                                            \
  IPlugVST3* create_vst3_instance(const InstanceContext& context) {                                \
    return new IPlugVST3(create_plugin(context));                                                  \
  }                                                                                                \
  ModuleRegistration plugin_registration() { return vst3_module_registration(plugin_identity()); } \
  }                                                                                                \
  OVRIN_DEFINE_MODULE_ENTRY_POINTS()
