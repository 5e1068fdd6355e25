/*
 * Gives a CLAP host its way into the plug-in: module init and deinit, a factory offering one
 * plug-in, and tables of C functions that forward to an IPlugCLAP. The host asks for the factory
 * by id, reads the descriptor and creates an instance, whose table is filled with the functions
 * defined here; each of them finds its instance again from the clap::Plugin pointer. Many forwards
 * go through guarded, which supplies a fallback result, while the processing calls go straight
 * through. The descriptor is built once and shared by the factory and the instances.
 */
#include "framework/clap/ClapEntry.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "clap/all.h"
#include "framework/clap/ClapEditor.h"
#include "framework/clap/IPlugCLAP.h"
#include "framework/core/Guarded.h"
#include "framework/core/PluginEntry.h"

namespace OvrinPlug {
namespace {

// Counted under a lock: a wrapper and a host may both init the module.
std::mutex& init_mutex() {
  // Made on first use, which C++ keeps to a single thread, so it does not depend on the order in
  // which static objects are initialised.
  static std::mutex mutex;
  return mutex;
}
// Inits not yet matched by a deinit; read and changed only with init_mutex held.
int init_count = 0;

// The descriptor's texts live as long as the process: hosts may read them up
// to deinit, and threads may still do so at exit.
struct Descriptor {
  // The table points into these strings and into the features array, so the object must be neither
  // copied nor changed once the table is filled.
  std::string id, name, vendor, url, version;
  std::vector<const char*> features;
  clap::PluginDescriptor table{};
};

const Descriptor& descriptor() {
  // The static is a reference to a heap object that is never deleted, so no destructor runs at
  // exit. The initialiser runs once even if two threads arrive together.
  static const Descriptor& d = *[] {
    auto* made = new Descriptor;
    const PluginRegistration& r = plugin_identity();
    made->id = r.reverse_domain_id;
    made->name = r.name;
    made->vendor = r.vendor;
    made->url = r.vendor_url;
    made->version = r.version;
    // For a compressor with two main channels the list becomes audio effect, compressor, stereo,
    // null. Channel counts other than 1 and 2 add no layout feature.
    made->features.push_back(clap::kFeatureAudioEffect);
    if (r.category == PluginCategory::kCompressor)
      made->features.push_back(clap::kFeatureCompressor);
    if (r.main_channel_count == 1) made->features.push_back(clap::kFeatureMono);
    if (r.main_channel_count == 2) made->features.push_back(clap::kFeatureStereo);
    // CLAP has no count for the features; the host reads up to this null.
    made->features.push_back(nullptr);
    // Filled last, because the pointers hold only while the texts and the array stay as they are:
    // another push_back could move the array.
    made->table = {clap::kVersion,
                   made->id.c_str(),
                   made->name.c_str(),
                   made->vendor.c_str(),
                   made->url.c_str(),
                   "",
                   "",
                   made->version.c_str(),
                   "",
                   made->features.data()};
    return made;
  }();
  return d;
}

IPlugCLAP* self(const clap::Plugin* plugin) { return IPlugCLAP::from(plugin); }

// ---- clap::Plugin ----

bool CLAP_CALL plugin_init(const clap::Plugin* plugin) {
  return guarded(false, [&] { return self(plugin)->init(); });
}

// A host that forgot to deactivate or to destroy the editor first is
// forgiven: both happen here.
void CLAP_CALL plugin_destroy(const clap::Plugin* plugin) {
  IPlugCLAP* instance = self(plugin);
  guarded(false, [&] {
    instance->destroy_editor_window();
    instance->deactivate();
    return true;
  });
  // Outside guarded, so that the instance is freed even when the teardown above is cut short. The
  // host must not use the plug-in pointer afterwards.
  delete instance;
}

bool CLAP_CALL plugin_activate(const clap::Plugin* plugin, double rate, std::uint32_t min_frames,
                               std::uint32_t max_frames) {
  return guarded(false, [&] { return self(plugin)->activate(rate, min_frames, max_frames); });
}

void CLAP_CALL plugin_deactivate(const clap::Plugin* plugin) {
  guarded(false, [&] {
    self(plugin)->deactivate();
    return true;
  });
}

// This call and stop, reset and process run without guarded, so the IPlugCLAP methods behind them
// must not let an exception out into the host's C code.
bool CLAP_CALL plugin_start_processing(const clap::Plugin* plugin) {
  return self(plugin)->start_processing();
}

void CLAP_CALL plugin_stop_processing(const clap::Plugin* plugin) {
  self(plugin)->stop_processing();
}

void CLAP_CALL plugin_reset(const clap::Plugin* plugin) { self(plugin)->reset(); }

std::int32_t CLAP_CALL plugin_process(const clap::Plugin* plugin, const clap::Process* process) {
  return self(plugin)->process(process);
}

void CLAP_CALL plugin_on_main_thread(const clap::Plugin* plugin) { self(plugin)->on_main_thread(); }

// ---- Extensions ----

const clap::PluginAudioPorts kAudioPorts{
    [](const clap::Plugin* plugin, bool is_input) -> std::uint32_t {
      return guarded(0u, [&] { return self(plugin)->audio_port_count(is_input); });
    },
    [](const clap::Plugin* plugin, std::uint32_t index, bool is_input, clap::AudioPortInfo* info) {
      return guarded(false, [&] { return self(plugin)->audio_port_info(index, is_input, info); });
    },
};

// Matched by position with clap::PluginParams. Only the info call takes an index, from 0 up to the
// count; the value and text calls take the parameter's id, which need not equal the index.
const clap::PluginParams kParams{
    [](const clap::Plugin* plugin) -> std::uint32_t {
      return guarded(0u, [&] { return self(plugin)->param_count(); });
    },
    [](const clap::Plugin* plugin, std::uint32_t index, clap::ParamInfo* info) {
      return guarded(false, [&] { return self(plugin)->param_info(index, info); });
    },
    [](const clap::Plugin* plugin, clap::Id id, double* value) {
      return guarded(false, [&] { return self(plugin)->param_value(id, value); });
    },
    [](const clap::Plugin* plugin, clap::Id id, double value, char* text, std::uint32_t capacity) {
      return guarded(false,
                     [&] { return self(plugin)->param_value_to_text(id, value, text, capacity); });
    },
    [](const clap::Plugin* plugin, clap::Id id, const char* text, double* value) {
      return guarded(false, [&] { return self(plugin)->param_text_to_value(id, text, value); });
    },
    [](const clap::Plugin* plugin, const clap::InputEvents* in, const clap::OutputEvents* out) {
      // Lets parameter events through while no process call carries them; CLAP forbids running it
      // at the same time as process.
      self(plugin)->param_flush(in, out);
    },
};

const clap::PluginState kState{
    [](const clap::Plugin* plugin, const clap::OStream* stream) {
      return guarded(false, [&] { return self(plugin)->state_save(stream); });
    },
    [](const clap::Plugin* plugin, const clap::IStream* stream) {
      return guarded(false, [&] { return self(plugin)->state_load(stream); });
    },
};

const clap::PluginLatency kLatency{[](const clap::Plugin* plugin) -> std::uint32_t {
  return guarded(0u, [&] { return self(plugin)->latency(); });
}};

const clap::PluginTail kTail{[](const clap::Plugin* plugin) -> std::uint32_t {
  return guarded(0u, [&] { return self(plugin)->tail(); });
}};

// The first entry tells the host that there is no hard realtime requirement, so it may render
// offline faster than real time.
const clap::PluginRender kRender{
    [](const clap::Plugin*) { return false; },
    [](const clap::Plugin* plugin, std::int32_t mode) {
      return guarded(false, [&] { return self(plugin)->render_set(mode); });
    },
};

// Ids are compared by content, as the host passes its own strings. The tables are shared by all
// instances, and what differs between them comes in through the plugin argument.
const void* CLAP_CALL plugin_get_extension(const clap::Plugin* plugin, const char* id) {
  if (plugin == nullptr || id == nullptr) return nullptr;
  const std::string_view name(id);
  if (name == clap::kExtAudioPorts) return &kAudioPorts;
  if (name == clap::kExtParams) return &kParams;
  if (name == clap::kExtState) return &kState;
  if (name == clap::kExtLatency) return &kLatency;
  if (name == clap::kExtTail) return &kTail;
  if (name == clap::kExtRender) return &kRender;
  // Without an editor the host is told of no gui at all, and on Linux of no timer or descriptor
  // support either, since ClapEditor hands out those tables too.
  if (self(plugin)->plugin().has_editor()) return ClapEditor::extension(name);
  return nullptr;
}

// ---- The factory ----

std::uint32_t CLAP_CALL factory_count(const clap::PluginFactory*) { return 1; }

const clap::PluginDescriptor* CLAP_CALL factory_descriptor(const clap::PluginFactory*,
                                                           std::uint32_t index) {
  // The factory counts one plug-in, so 0 is the only valid index.
  if (index != 0) return nullptr;
  // The type is spelled out because a bare nullptr would otherwise be deduced as nullptr_t, which
  // cannot hold the table's address.
  return guarded<const clap::PluginDescriptor*>(nullptr, [] { return &descriptor().table; });
}

// The host is not called here: it may be used from the instance's init on.
const clap::Plugin* CLAP_CALL factory_create(const clap::PluginFactory*, const clap::Host* host,
                                             const char* plugin_id) {
  // Refused before anything is built, so there is nothing to clean up on this path.
  if (host == nullptr || !clap::version_is_compatible(host->clap_version)) return nullptr;
  return guarded<const clap::Plugin*>(nullptr, [&]() -> const clap::Plugin* {
    const clap::PluginDescriptor& d = descriptor().table;
    if (!clap::id_equal(plugin_id, d.id)) return nullptr;
    std::unique_ptr<IPlug> plugin = create_plugin_instance(InstanceContext{});
    if (!plugin) return nullptr;
    // From here on the host owns the instance through its table, and plugin_destroy is what
    // deletes it.
    auto* instance = new IPlugCLAP(std::move(plugin), host, &d);
    // The accessor hands the table out as const, but its functions are still to be set. All of
    // them must be in place before the return, as the host calls through them directly.
    auto* table = const_cast<clap::Plugin*>(instance->clap_plugin());
    table->init = plugin_init;
    table->destroy = plugin_destroy;
    table->activate = plugin_activate;
    table->deactivate = plugin_deactivate;
    table->start_processing = plugin_start_processing;
    table->stop_processing = plugin_stop_processing;
    table->reset = plugin_reset;
    table->process = plugin_process;
    table->get_extension = plugin_get_extension;
    table->on_main_thread = plugin_on_main_thread;
    return table;
  });
}

const clap::PluginFactory kFactory{factory_count, factory_descriptor, factory_create};

void stay_loaded() {
#if defined(_WIN32)
  // Process-wide objects of ours (the worker pool, the images) are never
  // destroyed and their threads may still run after a host's FreeLibrary.
  HMODULE pinned = nullptr;
  // The function's own address tells Windows which module is meant, and the pin flag keeps that
  // module loaded until the process ends, however often it is freed. The handle needs no release.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&stay_loaded), &pinned);
#endif
}

}  // namespace

bool CLAP_CALL clap_module_init(const char*) noexcept {
  return guarded(false, [] {
    const std::lock_guard lock(init_mutex());
    // Only the step from 0 to 1 does the work; further inits just count.
    if (init_count++ == 0) {
      stay_loaded();
      descriptor();  // the texts, made once
    }
    return true;
  });
}

void CLAP_CALL clap_module_deinit() noexcept {
  guarded(false, [] {
    const std::lock_guard lock(init_mutex());
    // A surplus deinit is ignored rather than driving the count below zero: two inits and three
    // deinits give 2, 1, 0, 0. Nothing is released at zero, as the descriptor outlives the count.
    if (init_count > 0) --init_count;
    return true;
  });
}

// The factory is a static object, so the pointer stays good for as long as the module is loaded;
// other factory ids get null.
const void* CLAP_CALL clap_module_factory(const char* factory_id) noexcept {
  return clap::id_equal(factory_id, clap::kPluginFactoryId) ? &kFactory : nullptr;
}

}  // namespace OvrinPlug
