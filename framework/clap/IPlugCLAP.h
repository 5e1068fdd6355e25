// The CLAP face of a plug-in: one object per CLAP instance, holding the
// format-free plug-in (IPlug) and the clap::Plugin table the host calls
// (ClapEntry.cpp forwards each call here). Tags: framework/core/Threads.h.
//
// What the host sees:
//  - audio ports: one main input and one main output with the channel counts
//    of the channel configuration, 32- and 64-bit, an in-place pair; and a
//    plug-in with a side-chain has a second, non-main input "Sidechain";
//  - parameters: the plug-in's, ids 0 .. parameter_count - 1, plain values in
//    their own units; then "Bypass" (id 'bpas', stepped 0/1); then the
//    outputs listed as parameters, read-only (ids 'out0' on): the VST 3
//    module's ids;
//  - state: the saved record every format stores;
//  - latency and tail from the configuration; render (offline processing
//    waits for the plug-in's background work, so renders repeat exactly);
//  - the editor: an embedded window of fixed size (X11 or Win32).
// Note ports and voice info are not offered: an effect without note input or
// voices has nothing to say there, and a host without them treats the
// plug-in as audio-only, which it is.
//
// Parameter events are applied per block, before its audio: every core-space
// PARAM_VALUE in time order, so the last one of a parameter wins, as the VST 3
// and LV2 adapters do. Modulation and other event spaces are ignored. Output
// events carry the editor's gestures and values, then, in every block with
// frames, each listed output's current value (a meter the host draws).
//
// Every call from the host catches what the plug-in's hooks throw; the
// instance mutex is released on every path and the instance stays usable.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/all.h"
#include "framework/core/IPlug.h"
#include "framework/core/ProcessBuffers.h"
#include "support/Realtime.h"

namespace OvrinPlug {

class ClapEditor;

// The host parameter the adapter adds after the plug-in's own.
inline constexpr clap::Id kClapBypassParamId = four_char_code("bpas");
// The first output listed as a read-only parameter; the next ones follow.
inline constexpr clap::Id kClapFirstOutputParamId = four_char_code("out0");

class IPlugCLAP final : private HostEditLink {
 public:
  // Frames per slice when the host's largest block is larger: buffers are
  // sized for at most this many.
  static constexpr std::uint32_t kMaxBlockCapacity = 65536;

  // [main-thread] Takes the plug-in; the host is not called.
  IPlugCLAP(std::unique_ptr<IPlug> plugin, const clap::Host* host,
            const clap::PluginDescriptor* descriptor);
  ~IPlugCLAP();
  IPlugCLAP(const IPlugCLAP&) = delete;
  IPlugCLAP& operator=(const IPlugCLAP&) = delete;

  // The table handed to the host; its plugin_data is this object.
  const clap::Plugin* clap_plugin() const { return &table_; }
  static IPlugCLAP* from(const clap::Plugin* plugin);
  IPlug& plugin() const { return *plugin_; }
  const clap::Host* host() const { return host_; }

  // ---- clap::Plugin ----

  // [main-thread] Looks up the host's extensions (any may be missing).
  bool init();
  // [main-thread & !active] Refuses a rate that is not a positive finite
  // number and a frame range outside [1, INT32_MAX] or upside down; sizes
  // every buffer, resets and lets the plug-in prepare.
  bool activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
  // [main-thread & active]
  void deactivate();
  // [audio-thread & active & !processing]
  bool start_processing();
  // [audio-thread & active & processing]
  void stop_processing();
  // [audio-thread & active] Clears the running state; parameters unchanged.
  // Allocates nothing, takes no lock but the instance mutex.
  void reset() noexcept OVRIN_NONBLOCKING;
  // [audio-thread & active & processing] The block's parameter events, then
  // its audio (bypassed: input copied), then the listed outputs' values; a
  // block without output leaves audio alone, one without input gets silence.
  // The side-chain counts for a block only with its port's buffer of the main
  // input's sample size and every channel present (one channel of two is a
  // mono side-chain). Refused (error status, silent
  // outputs) while not processing. Allocates nothing, takes no lock but the
  // instance mutex.
  std::int32_t process(const clap::Process* process) noexcept OVRIN_NONBLOCKING;
  // [main-thread] Answers the host's call after request_callback.
  void on_main_thread() {}

  // ---- Extensions ----

  // [main-thread]
  std::uint32_t audio_port_count(bool is_input) const;
  bool audio_port_info(std::uint32_t index, bool is_input, clap::AudioPortInfo* info) const;

  // [main-thread]
  std::uint32_t param_count() const;
  bool param_info(std::uint32_t index, clap::ParamInfo* info) const;
  bool param_value(clap::Id id, double* value) const;
  bool param_value_to_text(clap::Id id, double value, char* text, std::uint32_t capacity) const;
  bool param_text_to_value(clap::Id id, const char* text, double* value) const;
  // [audio-thread & active & !processing, or main-thread & !active] The
  // events as a block's, without audio; the editor's pending events out.
  void param_flush(const clap::InputEvents* in,
                   const clap::OutputEvents* out) noexcept OVRIN_NONBLOCKING;

  // [main-thread & !locked] The record is copied under the instance mutex and
  // written with it released; a stream error answers false.
  bool state_save(const clap::OStream* stream);
  // [main-thread & !locked] Reads the whole stream first (a slow stream must
  // not hold up the audio thread), then restores. An empty, short or failing
  // stream answers false and changes nothing. The host hears of the new
  // values (params rescan) afterwards.
  bool state_load(const clap::IStream* stream);

  std::uint32_t latency() const;
  std::uint32_t tail() const;
  // [main-thread] Realtime or offline; false for any other mode.
  bool render_set(std::int32_t mode);

  // [main-thread] The editor's window, made by gui create.
  ClapEditor* editor_window() const { return editor_window_.get(); }
  bool create_editor_window(const char* api, bool floating);
  void destroy_editor_window();

  // The host's extensions found in init, null where it offers none.
  struct HostExtensions {
    const clap::HostParams* params = nullptr;
    const clap::HostThreadCheck* thread_check = nullptr;
    const clap::HostTimerSupport* timers = nullptr;
    const clap::HostPosixFdSupport* fds = nullptr;
  };
  const HostExtensions& host_extensions() const { return host_ext_; }

 private:
  // An editor event waiting for the next process or flush.
  struct PendingEvent {
    std::uint16_t type;
    clap::Id id;
    double value;
  };
  static constexpr std::size_t kMaxPendingEvents = 256;

  // ---- HostEditLink [main-thread & !locked]: edits become pending events ----
  void begin_edit(int index) override;
  void end_edit(int index) override;
  void perform_edit(int index, double normalized) override;
  void popup_parameter_menu(int, int, int, void*) override {}

  // [locked]
  void apply_events(const clap::InputEvents* in);
  void send_pending_events(const clap::OutputEvents* out);
  void queue_event(std::uint16_t type, clap::Id id, double value);
  void process_audio_ports(const clap::Process& process);
  template <typename Sample>
  void process_channels(const clap::Process& process, Sample* const* in, int in_channels,
                        Sample* const* out, int out_channels, std::int32_t frames);
  // The main input's channels, then the side-chain's the host gave: their
  // count; `gathered` holds them.
  template <typename Sample>
  int gather_inputs(const clap::Process& process, Sample* const* main,
                    std::vector<Sample*>& gathered) const;
  // [audio-thread & processing & locked] Each listed output's value, at time 0.
  void report_outputs(const clap::OutputEvents* out);
  // [any-thread] The listed output behind a parameter id, or -1.
  int listed_output_of(clap::Id id) const;
  static void silence_outputs(const clap::Process& process);
  // Asks the host for a flush when it is not processing; never from its audio thread.
  void request_flush();
  bool has_bypass() const { return !plugin_->config().instrument; }

  std::unique_ptr<IPlug> plugin_;
  clap::Plugin table_{};
  const clap::Host* host_;
  HostExtensions host_ext_;
  // Read by process on the audio thread, set on the main thread.
  std::atomic<bool> active_{false};
  std::atomic<bool> processing_{false};
  bool offline_ = false;
  std::array<PendingEvent, kMaxPendingEvents> pending_{};
  std::size_t pending_count_ = 0;  // [locked]
  // Sized at construction: the audio thread only overwrites them.
  ChannelPointers gathered_;
  std::vector<int> listed_outputs_;  // indices into config().outputs
  std::unique_ptr<ClapEditor> editor_window_;
};

}  // namespace OvrinPlug
