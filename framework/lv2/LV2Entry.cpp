/*
 * Turns LV2's C callbacks into calls on an IPlugLV2 object, whose pointer travels as the opaque
 * instance handle. The host takes the descriptor, instantiates, connects ports, activates, runs
 * and deactivates, then cleans up. Steps that may throw go through guarded with a fallback result,
 * because an exception must not cross the C boundary.
 */
#include "framework/lv2/LV2Entry.h"

#include <lv2/state/state.h>

#include <cstring>
#include <string>

#include "framework/core/Guarded.h"

namespace OvrinPlug {
namespace {

IPlugLV2* as_plugin(LV2_Handle instance) { return static_cast<IPlugLV2*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) noexcept {
  std::unique_ptr<IPlugLV2> plugin = lv2_create_instance();
  if (plugin == nullptr) return nullptr;
  // An exception counts as not ready, the same as a refused sample rate; the object is then freed
  // here and the host gets null.
  const bool ready =
      guarded(false, [&] { return plugin->lv2_instantiate(plugin_identity(), rate, features); });
  return ready ? plugin.release() : nullptr;
}

void connect_port(LV2_Handle instance, std::uint32_t port, void* data) noexcept {
  as_plugin(instance)->lv2_connect_port(port, data);
}

void activate(LV2_Handle instance) noexcept {
  guarded(0, [&] {
    as_plugin(instance)->lv2_activate();
    return 0;
  });
}

void run(LV2_Handle instance, std::uint32_t frames) noexcept {
  // Called without guarded: lv2_run is noexcept and silences the outputs itself when the plug-in
  // throws.
  as_plugin(instance)->lv2_run(frames);
}

void deactivate(LV2_Handle instance) noexcept {
  guarded(0, [&] {
    as_plugin(instance)->lv2_deactivate();
    return 0;
  });
}

void cleanup(LV2_Handle instance) noexcept { delete as_plugin(instance); }

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                      std::uint32_t, const LV2_Feature* const*) noexcept {
  return guarded(LV2_STATE_ERR_UNKNOWN,
                 [&] { return as_plugin(instance)->lv2_save(store, handle); });
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, std::uint32_t,
                         const LV2_Feature* const*) noexcept {
  return guarded(LV2_STATE_ERR_UNKNOWN,
                 [&] { return as_plugin(instance)->lv2_restore(retrieve, handle); });
}

const void* extension_data(const char* uri) noexcept {
  // Static because the host keeps using the pointer after this call returns.
  static const LV2_State_Interface state{save, restore};
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

}  // namespace

std::unique_ptr<IPlugLV2> lv2_create_instance() noexcept {
  return guarded(std::unique_ptr<IPlugLV2>{}, [] {
    // Creation may give null without throwing; it is checked because IPlugLV2 requires a plug-in.
    std::unique_ptr<IPlug> plugin = create_plugin_instance(InstanceContext{});
    return plugin == nullptr ? nullptr : std::make_unique<IPlugLV2>(std::move(plugin));
  });
}

const LV2_Descriptor* lv2_plugin_descriptor(std::uint32_t index) noexcept {
  if (index != 0) return nullptr;
  try {
    // Allocated and never destroyed, so the descriptor's pointer into it outlasts static
    // destruction.
    static const std::string& uri = *new std::string(plugin_identity().uri);
    static const LV2_Descriptor descriptor{uri.c_str(), instantiate, connect_port, activate,
                                           run,         deactivate,  cleanup,      extension_data};
    return &descriptor;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace OvrinPlug
