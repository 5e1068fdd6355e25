// The built LV2 bundle as a host sees it: found through lilv on LV2_PATH (the
// build tree first), instantiated with a URID map, ports connected to plain
// floats and buffers.
#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace OvrinTest {

class UridMap {
 public:
  UridMap() : feature_{LV2_URID__map, &map_} {}
  const LV2_Feature* feature() const { return &feature_; }
  LV2_URID id(const std::string& uri) {
    const std::lock_guard lock(mutex_);
    const auto found = ids_.find(uri);
    if (found != ids_.end()) return found->second;
    const auto id = static_cast<LV2_URID>(ids_.size() + 1);
    ids_.emplace(uri, id);
    return id;
  }

 private:
  static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridMap*>(handle)->id(uri);
  }
  std::mutex mutex_;
  std::map<std::string, LV2_URID> ids_;
  LV2_URID_Map map_{this, &UridMap::map_uri};
  LV2_Feature feature_;
};

// One world per test program: lilv reads the bundles once.
class Lv2World {
 public:
  static Lv2World& get() {
    static Lv2World& world = *new Lv2World;
    return world;
  }
  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }
  LilvNode* uri(const char* text) const { return lilv_new_uri(world_, text); }

 private:
  Lv2World() {
    const std::string path = std::string(OVRIN_LV2_PATH) + ":/usr/lib/lv2";
    ::setenv("LV2_PATH", path.c_str(), 1);
    world_ = lilv_world_new();
    lilv_world_load_all(world_);
    LilvNode* id = lilv_new_uri(world_, OVRIN_PLUGIN_URI);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), id);
    lilv_node_free(id);
  }
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
};

// The port indices of our layout: parameters first, then the two designated
// controls, then audio in and out, then the gain-reduction meter (appended, so
// that the earlier indices stay as released).
inline constexpr std::uint32_t kEnabledPort = 10;
inline constexpr std::uint32_t kFreeWheelingPort = 11;
inline constexpr std::uint32_t kAudioInPort = 12;
inline constexpr std::uint32_t kAudioOutPort = 13;
inline constexpr std::uint32_t kGainReductionPort = 14;
inline constexpr std::uint32_t kPortCount = 15;

class Lv2Instance {
 public:
  // `set` holds control values the host sets before it activates the instance.
  explicit Lv2Instance(double rate = 48000.0, std::uint32_t frames = 512,
                       const std::vector<std::pair<std::uint32_t, float>>& set = {})
      : controls_(kAudioInPort, 0.0f), input_(frames, 0.0f), output_(frames, 0.0f) {
    const LV2_Feature* features[] = {map_.feature(), nullptr};
    instance_ = lilv_plugin_instantiate(Lv2World::get().plugin(), rate, features);
    if (instance_ == nullptr) return;
    // Every control at its declared default, as hosts start.
    std::vector<float> defaults(kPortCount);
    lilv_plugin_get_port_ranges_float(Lv2World::get().plugin(), nullptr, nullptr, defaults.data());
    for (std::uint32_t p = 0; p < kAudioInPort; ++p) {
      controls_[p] = defaults[p];
      lilv_instance_connect_port(instance_, p, &controls_[p]);
    }
    for (const auto& [port, value] : set) controls_[port] = value;
    connect_audio(input_.data(), output_.data());
    lilv_instance_connect_port(instance_, kGainReductionPort, &gain_reduction_);
    lilv_instance_activate(instance_);
  }
  ~Lv2Instance() {
    if (instance_ != nullptr) {
      lilv_instance_deactivate(instance_);
      lilv_instance_free(instance_);
    }
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool ok() const { return instance_ != nullptr; }
  float& control(std::uint32_t port) { return controls_[port]; }
  float gain_reduction() const { return gain_reduction_; }
  std::vector<float>& input() { return input_; }
  std::vector<float>& output() { return output_; }
  void connect_audio(float* in, float* out) {
    lilv_instance_connect_port(instance_, kAudioInPort, in);
    lilv_instance_connect_port(instance_, kAudioOutPort, out);
  }
  void run(std::uint32_t frames) { lilv_instance_run(instance_, frames); }
  void run() { run(static_cast<std::uint32_t>(input_.size())); }

  const LV2_State_Interface* state() const {
    return static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  }
  LV2_Handle handle() const { return lilv_instance_get_handle(instance_); }
  UridMap& map() { return map_; }

 private:
  UridMap map_;
  LilvInstance* instance_ = nullptr;
  std::vector<float> controls_;
  std::vector<float> input_;
  std::vector<float> output_;
  float gain_reduction_ = -1.0f;
};

// The properties a plug-in stores, by key.
struct StoredProperty {
  std::vector<std::uint8_t> value;
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
};

class StateStore {
 public:
  static LV2_State_Status store(LV2_State_Handle handle, std::uint32_t key, const void* value,
                                std::size_t size, std::uint32_t type, std::uint32_t flags) {
    auto& self = *static_cast<StateStore*>(handle);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    self.properties[key] = {std::vector<std::uint8_t>(bytes, bytes + size), type, flags};
    return LV2_STATE_SUCCESS;
  }
  static const void* retrieve(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                              std::uint32_t* type, std::uint32_t* flags) {
    auto& self = *static_cast<StateStore*>(handle);
    const auto found = self.properties.find(key);
    if (found == self.properties.end()) return nullptr;
    *size = found->second.value.size();
    *type = found->second.type;
    *flags = found->second.flags;
    return found->second.value.data();
  }
  std::map<std::uint32_t, StoredProperty> properties;
};

}  // namespace OvrinTest
