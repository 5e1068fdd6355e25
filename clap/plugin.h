// The module's entry, its plug-in factory and descriptors, the plug-in object
// and the host object.
#pragma once

#include "clap/base.h"
#include "clap/process.h"

namespace clap {

// Shown in hosts' lists. Strings are UTF-8; id and name are mandatory, the
// rest may be empty. `features` ends with a null pointer.
struct PluginDescriptor {
  Version clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;
};
static_assert(sizeof(PluginDescriptor) == 88 && alignof(PluginDescriptor) == 8);
static_assert(offsetof(PluginDescriptor, id) == 16 && offsetof(PluginDescriptor, name) == 24 &&
              offsetof(PluginDescriptor, vendor) == 32 && offsetof(PluginDescriptor, url) == 40 &&
              offsetof(PluginDescriptor, manual_url) == 48 &&
              offsetof(PluginDescriptor, support_url) == 56 &&
              offsetof(PluginDescriptor, version) == 64 &&
              offsetof(PluginDescriptor, description) == 72 &&
              offsetof(PluginDescriptor, features) == 80);

// Feature strings of the descriptor.
inline constexpr char kFeatureAudioEffect[] = "audio-effect";
inline constexpr char kFeatureCompressor[] = "compressor";
inline constexpr char kFeatureMono[] = "mono";
inline constexpr char kFeatureStereo[] = "stereo";

// The plug-in instance. Lifecycle: created -> init -> inactive <-> (activate /
// deactivate) active <-> (start / stop_processing) processing.
// Thread and state of each call:
//   init, destroy, activate, deactivate, on_main_thread: [main-thread]
//     (destroy & activate: !active; deactivate: active)
//   start_processing: [audio-thread & active & !processing]
//   stop_processing, process: [audio-thread & active & processing]
//   reset: [audio-thread & active]
//   get_extension: [any-thread], from inside init on
// Every frame count of process lies in activate's [min_frames, max_frames].
struct Plugin {
  const PluginDescriptor* desc;
  void* plugin_data;  // the plug-in's own
  bool(CLAP_CALL* init)(const Plugin* plugin);
  void(CLAP_CALL* destroy)(const Plugin* plugin);
  bool(CLAP_CALL* activate)(const Plugin* plugin, double sample_rate, std::uint32_t min_frames,
                            std::uint32_t max_frames);
  void(CLAP_CALL* deactivate)(const Plugin* plugin);
  bool(CLAP_CALL* start_processing)(const Plugin* plugin);
  void(CLAP_CALL* stop_processing)(const Plugin* plugin);
  void(CLAP_CALL* reset)(const Plugin* plugin);
  std::int32_t(CLAP_CALL* process)(const Plugin* plugin, const Process* process);
  const void*(CLAP_CALL* get_extension)(const Plugin* plugin, const char* id);
  void(CLAP_CALL* on_main_thread)(const Plugin* plugin);
};
static_assert(sizeof(Plugin) == 96 && alignof(Plugin) == 8);
static_assert(offsetof(Plugin, plugin_data) == 8 && offsetof(Plugin, init) == 16 &&
              offsetof(Plugin, destroy) == 24 && offsetof(Plugin, activate) == 32 &&
              offsetof(Plugin, deactivate) == 40 && offsetof(Plugin, start_processing) == 48 &&
              offsetof(Plugin, stop_processing) == 56 && offsetof(Plugin, reset) == 64 &&
              offsetof(Plugin, process) == 72 && offsetof(Plugin, get_extension) == 80 &&
              offsetof(Plugin, on_main_thread) == 88);

// The host as a plug-in instance sees it; valid until after the instance's
// destroy. name and version are mandatory. All functions are [any-thread];
// get_extension may be called from the plug-in's init on, never before.
struct Host {
  Version clap_version;
  void* host_data;  // the host's own
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void*(CLAP_CALL* get_extension)(const Host* host, const char* extension_id);
  void(CLAP_CALL* request_restart)(const Host* host);   // deactivate and activate again
  void(CLAP_CALL* request_process)(const Host* host);   // wake the instance up
  void(CLAP_CALL* request_callback)(const Host* host);  // on_main_thread, soon
};
static_assert(sizeof(Host) == 88 && alignof(Host) == 8);
static_assert(offsetof(Host, host_data) == 16 && offsetof(Host, name) == 24 &&
              offsetof(Host, vendor) == 32 && offsetof(Host, url) == 40 &&
              offsetof(Host, version) == 48 && offsetof(Host, get_extension) == 56 &&
              offsetof(Host, request_restart) == 64 && offsetof(Host, request_process) == 72 &&
              offsetof(Host, request_callback) == 80);

inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

// [any-thread] Descriptors stay valid until the entry's deinit. create_plugin
// matches the whole id and must not call the host; null on any error.
struct PluginFactory {
  std::uint32_t(CLAP_CALL* get_plugin_count)(const PluginFactory* factory);
  const PluginDescriptor*(CLAP_CALL* get_plugin_descriptor)(const PluginFactory* factory,
                                                            std::uint32_t index);
  const Plugin*(CLAP_CALL* create_plugin)(const PluginFactory* factory, const Host* host,
                                          const char* plugin_id);
};
static_assert(sizeof(PluginFactory) == 24 && alignof(PluginFactory) == 8);
static_assert(offsetof(PluginFactory, get_plugin_descriptor) == 8 &&
              offsetof(PluginFactory, create_plugin) == 16);

// The one symbol a module exports, as data named "clap_entry". init is the
// first call into the module (`plugin_path` is the module file itself) and may
// come again after deinit, or twice in a row: only the first init and the last
// deinit count. init and deinit never run beside any other call into the
// module; get_factory is [any-thread] and answers null for unknown ids.
struct PluginEntry {
  Version clap_version;
  bool(CLAP_CALL* init)(const char* plugin_path);
  void(CLAP_CALL* deinit)();
  const void*(CLAP_CALL* get_factory)(const char* factory_id);
};
static_assert(sizeof(PluginEntry) == 40 && alignof(PluginEntry) == 8);
static_assert(offsetof(PluginEntry, init) == 16 && offsetof(PluginEntry, deinit) == 24 &&
              offsetof(PluginEntry, get_factory) == 32);

inline constexpr char kEntrySymbol[] = "clap_entry";

}  // namespace clap
