// One CLAP plug-in instance driven the way a host drives it, with our own host
// object: creation and init, audio ports, activation, processing of planar
// float or double blocks with parameter events, flush, state, and the main
// thread services (timers, file descriptors, callbacks) an editor needs.
//
// The host object offers params, state, latency, tail, audio-ports, gui,
// thread-check, log, timer-support and posix-fd-support, or none at all (a
// bare scanner), and records what the plug-in asked of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clap/all.h"
#include "hosting/clap_events.h"
#include "hosting/clap_module.h"
#include "hosting/plugin_instance.h"

namespace Ovrin::hosting {

struct ClapHostOptions {
  // False: get_extension answers null for every id, as a bare scanner does.
  bool offer_extensions = true;
};

// What the plug-in asked of the host. Counters are [any-thread].
struct ClapHostRecord {
  std::atomic<int> restart{0};
  std::atomic<int> process{0};
  std::atomic<int> callback{0};
  std::atomic<int> flush{0};
  std::atomic<int> flush_from_audio{0};  // request_flush on the audio thread: a fault
  std::atomic<int> latency_changed{0};
  std::atomic<int> mark_dirty{0};
  std::mutex mutex;  // guards the lists
  std::vector<std::uint32_t> params_rescans;
  std::vector<std::string> log;
  std::vector<std::pair<clap::Id, std::uint32_t>> timers;  // id, period
  std::vector<std::pair<int, std::uint32_t>> fds;          // fd, flags
};

class ClapInstance;
extern template class PluginInstanceOf<ClapInstance>;

// Thread contract: [main-thread] except the members marked [audio-thread].
// The ClapModule must outlive the instance.
class ClapInstance final : public PluginInstanceOf<ClapInstance> {
 public:
  // create_plugin and init; throws std::runtime_error when either fails (a
  // plug-in whose init failed is destroyed).
  ClapInstance(ClapModule& module, const std::string& plugin_id, ClapHostOptions options = {});
  // Stops, deactivates and destroys, in host order.
  ~ClapInstance() override;
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;

  const clap::Plugin* plugin() const { return plugin_; }
  const clap::Host* host() const { return &host_; }
  ClapHostRecord& record() { return record_; }
  // [any-thread] What the host's thread-check answers: the thread that made
  // the instance, and the one that started processing (until it stops).
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  bool on_audio_thread() const { return std::this_thread::get_id() == audio_thread_.load(); }
  // The plug-in's extension table of `id`, null when it has none.
  template <typename T>
  const T* extension(const char* id) const {
    return static_cast<const T*>(plugin_->get_extension(plugin_, id));
  }
  const clap::PluginParams* params() const { return params_; }
  const clap::PluginAudioPorts* audio_ports() const { return ports_; }
  const clap::PluginState* state() const { return state_; }

  // ---- The lifecycle one step at a time (each is the plug-in's call) ----

  bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  // [audio-thread] The calling thread is the audio thread until stop_processing.
  bool start_processing();
  void stop_processing();
  bool active() const { return active_; }
  bool processing() const { return processing_; }
  const ProcessConfig& config() const { return config_; }
  // [audio-thread] The plug-in's process with our event lists: events_in()
  // (cleared afterwards) and events_out() (cleared before).
  std::int32_t process_raw(clap::Process& process);
  ClapEventQueue& events_in() { return events_in_; }
  ClapEventQueue& events_out() { return events_out_; }
  // params flush with events_in() and events_out(); false without params.
  bool flush_raw();

  // Runs what the host's main loop would: every registered timer once, every
  // registered descriptor that poll() reports ready, and a requested callback.
  void run_main_loop_once();

  // ---- PluginInstance ----

  bool single_component() const override { return true; }
  std::vector<vst3::BusInfo> buses(vst3::MediaType type, vst3::BusDirection dir) const override;
  vst3::int32 channels(vst3::BusDirection dir, vst3::int32 port) const override;
  bool can_process(vst3::int32 sample_size) const override;
  // render set (offline when asked), activate(rate, 1, max_block),
  // start_processing.
  void start(const ProcessConfig& config) override;
  void stop() override;
  ParameterChanges& input_changes() override { return *input_changes_; }
  vst3::tresult flush_parameters() override;
  // From the parameter value events of events_out().
  std::optional<double> reported_output(vst3::ParamID id) const override;
  PluginState save_state() const override;
  void load_state(const PluginState& state) override;
  std::vector<Parameter> parameters() const override;
  double normalized(vst3::ParamID id) const override;
  vst3::tresult set_normalized(vst3::ParamID id, double value) override;
  double to_plain(vst3::ParamID id, double normalized) const override;
  double to_normalized(vst3::ParamID id, double plain) const override;
  std::optional<std::string> value_text(vst3::ParamID id, double normalized) const override;
  std::optional<double> value_from_text(vst3::ParamID id, std::string_view text) const override;

 private:
  static const void* CLAP_CALL host_extension(const clap::Host* host, const char* id);
  const clap::ParamInfo* info_of(clap::Id id) const;
  void queue_input_changes();
  friend class PluginInstanceOf<ClapInstance>;
  // [audio-thread] `process` of either width. `aux` goes to the second input
  // port (a side-chain); more channels than that port has, or a plug-in
  // without it, answer kInvalidArgument.
  template <typename Sample>
  vst3::tresult process_block(std::span<const Sample* const> inputs,
                              std::span<Sample* const> outputs, vst3::int32 frames,
                              std::span<const Sample* const> aux);
  void teardown() noexcept;

  ClapHostOptions options_;
  clap::Host host_{};
  ClapHostRecord record_;
  const clap::Plugin* plugin_ = nullptr;
  const clap::PluginParams* params_ = nullptr;
  const clap::PluginAudioPorts* ports_ = nullptr;
  const clap::PluginState* state_ = nullptr;
  std::vector<clap::ParamInfo> param_infos_;
  std::vector<clap::AudioPortInfo> input_ports_;
  std::vector<clap::AudioPortInfo> output_ports_;
  bool active_ = false;
  bool processing_ = false;
  std::thread::id main_thread_;
  std::atomic<std::thread::id> audio_thread_{};

  ProcessConfig config_;
  ComPtr<ParameterChanges> input_changes_;
  ClapEventQueue events_in_;
  ClapEventQueue events_out_;
  std::int64_t steady_time_ = 0;
  std::vector<void*> input_pointers_;
  std::vector<void*> output_pointers_;
  std::vector<void*> aux_pointers_;
  std::vector<clap::AudioBuffer> input_buffers_;  // one per input port, sized by start
};

}  // namespace Ovrin::hosting
