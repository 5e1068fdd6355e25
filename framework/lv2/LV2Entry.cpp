#include "framework/LV2Entry.h"

#include <lv2/state/state.h>

#include <cstring>
#include <mutex>
#include <string>

namespace OvrinPlug {
namespace {

std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

IPlugLV2* as_plugin(LV2_Handle instance) { return static_cast<IPlugLV2*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) noexcept {
  IPlugLV2* plugin = lv2_create_instance();
  if (plugin == nullptr) return nullptr;
  try {
    if (plugin->lv2_instantiate(plugin_identity(), rate, features)) return plugin;
  } catch (...) {
  }
  delete plugin;
  return nullptr;
}

void connect_port(LV2_Handle instance, std::uint32_t port, void* data) noexcept {
  as_plugin(instance)->lv2_connect_port(port, data);
}

void activate(LV2_Handle instance) noexcept {
  try {
    as_plugin(instance)->lv2_activate();
  } catch (...) {
  }
}

void run(LV2_Handle instance, std::uint32_t frames) noexcept {
  as_plugin(instance)->lv2_run(frames);
}

void deactivate(LV2_Handle) noexcept {}

void cleanup(LV2_Handle instance) noexcept { delete as_plugin(instance); }

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                      std::uint32_t, const LV2_Feature* const*) noexcept {
  try {
    return as_plugin(instance)->lv2_save(store, handle);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, std::uint32_t,
                         const LV2_Feature* const*) noexcept {
  try {
    return as_plugin(instance)->lv2_restore(retrieve, handle);
  } catch (...) {
    return LV2_STATE_ERR_UNKNOWN;
  }
}

const void* extension_data(const char* uri) noexcept {
  static const LV2_State_Interface state{save, restore};
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

}  // namespace

IPlugLV2* lv2_create_instance() noexcept {
  try {
    std::lock_guard lock(creation_mutex());
    return create_plugin_instance(InstanceContext{});
  } catch (...) {
    return nullptr;
  }
}

const LV2_Descriptor* lv2_plugin_descriptor(std::uint32_t index) noexcept {
  if (index != 0) return nullptr;
  try {
    static const std::string& uri = *new std::string(plugin_identity().uri);
    static const LV2_Descriptor descriptor{uri.c_str(), instantiate, connect_port, activate,
                                           run,         deactivate,  cleanup,      extension_data};
    return &descriptor;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace OvrinPlug
