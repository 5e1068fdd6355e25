// The built LV2 bundle as a host sees it: found through lilv on LV2_PATH (the
// build tree first), instantiated with a URID map, ports connected to plain
// floats and buffers.
#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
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

// Owns one lilv node: one made of a URI, or one lilv hands over.
struct Node {
  explicit Node(const char* uri) : node(Lv2World::get().uri(uri)) {}
  explicit Node(LilvNode* owned) : node(owned) {}
  ~Node() { lilv_node_free(node); }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  LilvNode* node;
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

// One instance of any of our plug-ins, activated: every input control at its
// declared default (0 where it has none), as hosts start, every audio input
// port on input() and every audio output port on output() until the test
// connects its own, and the output control on gain_reduction().
class Lv2Instance {
 public:
  // Control values by port that the host sets before it activates the instance.
  using Settings = std::vector<std::pair<std::uint32_t, float>>;

  // The mono plug-in.
  explicit Lv2Instance(double rate = 48000.0, std::uint32_t frames = 512, const Settings& set = {})
      : Lv2Instance(Lv2World::get().plugin(), rate, frames, set) {}
  Lv2Instance(const LilvPlugin* plugin, double rate, std::uint32_t frames, const Settings& set = {})
      : input_(frames, 0.0f), output_(frames, 0.0f) {
    if (plugin == nullptr) return;
    const LV2_Feature* features[] = {map_.feature(), nullptr};
    instance_ = lilv_plugin_instantiate(plugin, rate, features);
    if (instance_ == nullptr) return;
    controls_.assign(lilv_plugin_get_num_ports(plugin), 0.0f);
    std::vector<float> defaults(controls_.size());
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    const Node control(LV2_CORE__ControlPort);
    const Node input(LV2_CORE__InputPort);
    for (std::uint32_t p = 0; p < controls_.size(); ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      const bool in = lilv_port_is_a(plugin, port, input.node);
      if (!lilv_port_is_a(plugin, port, control.node)) {
        connect(p, in ? input_.data() : output_.data());
      } else if (in) {
        controls_[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
        connect(p, &controls_[p]);
      } else {
        connect(p, &gain_reduction_);
      }
    }
    for (const auto& [port, value] : set) controls_[port] = value;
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
  void connect(std::uint32_t port, void* buffer) {
    lilv_instance_connect_port(instance_, port, buffer);
  }
  // The mono plug-in's audio ports.
  void connect_audio(float* in, float* out) {
    connect(kAudioInPort, in);
    connect(kAudioOutPort, out);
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
