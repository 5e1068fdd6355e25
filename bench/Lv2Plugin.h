// LV2 plug-ins driven through lilv as a host drives them, for the benchmarks
// that set ours beside the peers installed on the machine.
//
// Every port is connected so that a plug-in really processes: control inputs
// at their defaults unless a setting names them by symbol, control outputs to
// scratch values, side-chain inputs (lv2:isSideChain) to silence, atom inputs
// to an empty sequence and atom outputs to a buffer emptied before each run.
// Main audio inputs take the caller's channels in order.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

// One lilv world for the program, with our build tree's bundles ahead of the
// system's; never freed, as plug-in libraries may stay loaded to the end.
struct Lv2World {
  Lv2World() {
    ::setenv("LV2_PATH", OVRIN_LV2_PATH ":/usr/lib/lv2", 1);
    world = lilv_world_new();
    lilv_world_load_all(world);
  }
  static Lv2World& get() {
    static Lv2World& world = *new Lv2World;
    return world;
  }
  // Null when no bundle on the path has `uri`.
  const LilvPlugin* find(const char* uri) const {
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return plugin;
  }
  LV2_URID urid(const char* uri) { return map_uri(&ids, uri); }
  static LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
  }
  LilvWorld* world = nullptr;
  std::map<std::string, LV2_URID> ids;
  LV2_URID_Map map{&ids, &Lv2World::map_uri};
};

// A control input set by symbol before activation.
struct Lv2Setting {
  const char* symbol;
  float value;
};

class Lv2Instance {
 public:
  // Check instance() afterwards: null when the plug-in refused to instantiate.
  Lv2Instance(const LilvPlugin* plugin, double rate, std::uint32_t max_frames,
              std::span<const Lv2Setting> settings)
      : plugin_(plugin),
        rate_(static_cast<float>(rate)),
        max_frames_(static_cast<int>(max_frames)) {
    Lv2World& lv2 = Lv2World::get();
    const LV2_URID int_type = lv2.urid(LV2_ATOM__Int), float_type = lv2.urid(LV2_ATOM__Float);
    options_ = {{LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int),
                 int_type, &max_frames_},
                {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_BUF_SIZE__nominalBlockLength), sizeof(int),
                 int_type, &max_frames_},
                {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_PARAMETERS__sampleRate), sizeof(float),
                 float_type, &rate_},
                {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    map_feature_ = {LV2_URID__map, &lv2.map};
    options_feature_ = {LV2_OPTIONS__options, options_.data()};
    bounded_feature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&map_feature_, &options_feature_, &bounded_feature_, nullptr};
    instance_ = lilv_plugin_instantiate(plugin, rate, features);
    if (instance_ == nullptr) return;
    connect(settings, max_frames);
  }
  ~Lv2Instance() {
    if (instance_ == nullptr) return;
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  LilvInstance* instance() const { return instance_; }
  // The symbols of settings the plug-in has no control input for, comma-separated.
  const std::string& missing_settings() const { return missing_; }
  std::size_t main_inputs() const { return main_inputs_.size(); }
  std::size_t outputs() const { return outputs_.size(); }
  const std::vector<float>& output(std::size_t channel) const { return outputs_[channel]; }
  // The control input with `symbol`, null when there is none.
  float* control(const std::string& symbol) {
    const auto found = control_by_symbol_.find(symbol);
    return found == control_by_symbol_.end() ? nullptr : &controls_[found->second];
  }

  void activate() {
    lilv_instance_activate(instance_);
    active_ = true;
  }
  // One run of `frames`; main input k reads `inputs[k % inputs.size()]`.
  void run(std::span<const float* const> inputs, std::uint32_t frames) {
    for (std::size_t k = 0; k < main_inputs_.size(); ++k)
      lilv_instance_connect_port(instance_, main_inputs_[k],
                                 const_cast<float*>(inputs[k % inputs.size()]));
    for (const std::size_t index : atom_outputs_) {
      std::vector<std::uint64_t>& buffer = atom_buffers_[index];
      auto* sequence = reinterpret_cast<LV2_Atom*>(buffer.data());
      sequence->size =
          static_cast<std::uint32_t>(buffer.size() * sizeof(buffer[0]) - sizeof(LV2_Atom));
      sequence->type = chunk_type_;
    }
    lilv_instance_run(instance_, frames);
  }

 private:
  void connect(std::span<const Lv2Setting> settings, std::uint32_t max_frames) {
    LilvWorld* world = Lv2World::get().world;
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin_);
    std::vector<float> mins(ports), maxs(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin_, mins.data(), maxs.data(), defaults.data());
    LilvNode* control_class = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* audio_class = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* atom_class = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* input_class = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* side_chain = lilv_new_uri(world, LV2_CORE_PREFIX "isSideChain");
    controls_.assign(ports, 0.0f);
    silence_.assign(max_frames, 0.0f);
    outputs_.reserve(ports);
    Lv2World& lv2 = Lv2World::get();
    chunk_type_ = lv2.urid(LV2_ATOM__Chunk);
    for (std::uint32_t p = 0; p < ports; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, p);
      const bool input = lilv_port_is_a(plugin_, port, input_class);
      if (lilv_port_is_a(plugin_, port, control_class)) {
        controls_[p] =
            std::isnan(defaults[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defaults[p];
        if (input) control_by_symbol_[lilv_node_as_string(lilv_port_get_symbol(plugin_, port))] = p;
        lilv_instance_connect_port(instance_, p, &controls_[p]);
      } else if (lilv_port_is_a(plugin_, port, audio_class)) {
        if (!input) {
          outputs_.emplace_back(max_frames);
          lilv_instance_connect_port(instance_, p, outputs_.back().data());
        } else if (lilv_port_has_property(plugin_, port, side_chain)) {
          lilv_instance_connect_port(instance_, p, silence_.data());
        } else {
          main_inputs_.push_back(p);
        }
      } else if (lilv_port_is_a(plugin_, port, atom_class)) {
        // 8-byte words keep the sequence aligned as atoms must be.
        std::vector<std::uint64_t> buffer(input ? 2 : 1024, 0);
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->atom.type = lv2.urid(LV2_ATOM__Sequence);
        atom_buffers_.push_back(std::move(buffer));
        lilv_instance_connect_port(instance_, p, atom_buffers_.back().data());
        if (!input) atom_outputs_.push_back(atom_buffers_.size() - 1);
      } else {
        lilv_instance_connect_port(instance_, p, nullptr);  // optional kinds we do not feed
      }
    }
    for (LilvNode* node : {control_class, audio_class, atom_class, input_class, side_chain})
      lilv_node_free(node);
    for (const Lv2Setting& setting : settings) {
      if (float* value = control(setting.symbol))
        *value = setting.value;
      else
        missing_ += std::string(missing_.empty() ? "" : ", ") + setting.symbol;
    }
  }

  const LilvPlugin* plugin_;
  float rate_;
  int max_frames_;
  std::vector<LV2_Options_Option> options_;
  LV2_Feature map_feature_{}, options_feature_{}, bounded_feature_{};
  LilvInstance* instance_ = nullptr;
  bool active_ = false;
  LV2_URID chunk_type_ = 0;
  std::vector<float> controls_;
  std::map<std::string, std::uint32_t> control_by_symbol_;
  std::vector<std::uint32_t> main_inputs_;
  std::vector<float> silence_;
  std::vector<std::vector<float>> outputs_;
  std::vector<std::vector<std::uint64_t>> atom_buffers_;
  std::vector<std::size_t> atom_outputs_;  // indices into atom_buffers_
  std::string missing_;
};
