#include "framework/vst3/ModuleEntry.h"

#include "framework/core/PluginEntry.h"

#include <atomic>
#include <mutex>

namespace OvrinPlug {
namespace {

// A function-local static: created on first use and safe to reach from other
// statics' initialisation. A mutex has nothing to tear down.
std::mutex& factory_mutex() {
  static std::mutex mutex;
  return mutex;
}

PluginFactory* g_factory = nullptr;  // guarded by factory_mutex()
std::atomic<void*> g_recorded_handle{nullptr};
std::atomic<void*> g_published_handle{nullptr};
std::atomic<int> g_entry_count{0};

// Never destroyed, like everything of the module that outlives a call: the
// module stays loaded until the process ends, and a host may still ask its
// factory from another thread while exit runs the static destructors.
const ModuleRegistration& registration() {
  static const ModuleRegistration& data = *new ModuleRegistration(plugin_registration());
  return data;
}

void forget_factory(PluginFactory* factory) noexcept {
  std::lock_guard lock(factory_mutex());
  if (g_factory == factory) g_factory = nullptr;
}

}  // namespace

ModuleRegistration vst3_module_registration(const PluginRegistration& plugin) {
  ModuleRegistration r;
  r.factory.vendor = plugin.vendor;
  r.factory.url = plugin.vendor_url;
  r.factory.email = plugin.vendor_email.empty() ? "" : "mailto:" + plugin.vendor_email;
  r.factory.flags = vst3::PFactoryInfo::kUnicode;
  for (std::size_t i = 0; i < plugin.class_id.size(); ++i)
    r.plugin_class.cid.bytes[i] = static_cast<vst3::int8>(plugin.class_id[i]);
  r.plugin_class.cardinality = vst3::PClassInfo::kManyInstances;
  r.plugin_class.category = vst3::kAudioEffectClass;
  r.plugin_class.name = plugin.name;
  // One object is component and controller: hosts may run it in simple mode.
  r.plugin_class.class_flags = vst3::kSimpleModeSupported;
  switch (plugin.category) {
    case PluginCategory::kEffect:
      r.plugin_class.sub_categories = "Fx";
      break;
    case PluginCategory::kDynamics:
    case PluginCategory::kCompressor:
      r.plugin_class.sub_categories = "Fx|Dynamics";
      break;
  }
  // The factory's vendor, repeated: hosts that validate a bundle compare the
  // two, and an empty one reads as a mismatch.
  r.plugin_class.vendor = plugin.vendor;
  r.plugin_class.version = plugin.version;
  r.plugin_class.sdk_version = "VST 3.6.0";
  return r;
}

vst3::IPluginFactory* module_get_plugin_factory() noexcept {
  try {
    std::lock_guard lock(factory_mutex());
    if (g_factory != nullptr && g_factory->try_add_ref()) return g_factory;
    // Either none yet, or the last one is on its way out: build a new one.
    const ModuleRegistration& data = registration();
    auto* factory = new PluginFactory(data.factory);
    try {
      factory->register_class(data.plugin_class, &module_create_instance);
    } catch (...) {
      factory->release();
      throw;
    }
    factory->set_destroy_hook(&forget_factory);
    g_factory = factory;
    return factory;
  } catch (...) {
    return nullptr;
  }
}

vst3::FUnknown* module_create_instance(void*) noexcept {
  try {
    std::lock_guard lock(plugin_creation_mutex());
    IPlugVST3* instance = create_vst3_instance(InstanceContext{module_handle()});
    return instance == nullptr ? nullptr : instance->unknown();
  } catch (...) {
    return nullptr;
  }
}

bool module_entry(void* shared_library_handle) noexcept {
  if (g_entry_count.fetch_add(1) == 0) {
    g_recorded_handle.store(shared_library_handle);
    g_published_handle.store(shared_library_handle);
  }
  return true;
}

bool module_exit() noexcept {
  int count = g_entry_count.load();
  while (count > 0) {
    if (g_entry_count.compare_exchange_weak(count, count - 1)) {
      if (count == 1) g_published_handle.store(nullptr);
      return true;
    }
  }
  return false;
}

void record_module_handle(void* handle) noexcept { g_recorded_handle.store(handle); }

bool module_init_dll() noexcept {
  g_published_handle.store(g_recorded_handle.load());
  return true;
}

bool module_exit_dll() noexcept { return true; }

void* module_handle() noexcept { return g_published_handle.load(); }

}  // namespace OvrinPlug
