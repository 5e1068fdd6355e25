// Loads the built CLAP module the way a host does and drives instances of its
// one plug-in through the binary interface, with our own host object.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "clap/all.h"
#include "hosting/clap_instance.h"
#include "hosting/clap_module.h"

namespace OvrinTest {

inline Ovrin::hosting::ClapModule& clap_module() {
  static Ovrin::hosting::ClapModule module(OVRIN_CLAP_MODULE);
  return module;
}

inline const std::string& clap_plugin_id() { return clap_module().plugins().at(0).id; }

// The stereo variant's module, beside the mono one.
inline Ovrin::hosting::ClapModule& stereo_clap_module() {
  static Ovrin::hosting::ClapModule module(OVRIN_STEREO_CLAP_MODULE);
  return module;
}

// Created and initialised; not active.
inline std::unique_ptr<Ovrin::hosting::ClapInstance> make_clap_instance(
    Ovrin::hosting::ClapHostOptions options = {},
    Ovrin::hosting::ClapModule& module = clap_module()) {
  return std::make_unique<Ovrin::hosting::ClapInstance>(module, module.plugins().at(0).id, options);
}

inline constexpr clap::Id kClapBypass = 0x62706173;  // "bpas"
inline constexpr clap::Id kThreshold = 3;
inline constexpr clap::Id kMakeup = 8;

// A global PARAM_VALUE event.
inline clap::EventParamValue param_event(clap::Id id, double value, std::uint32_t time = 0,
                                         std::uint16_t space = clap::kCoreEventSpaceId,
                                         std::uint16_t type = clap::kEventParamValue) {
  clap::EventParamValue e{};
  e.header = {sizeof e, time, space, type, 0};
  e.param_id = id;
  e.note_id = -1;
  e.port_index = e.channel = e.key = -1;
  e.value = value;
  return e;
}

inline double value_of(const Ovrin::hosting::ClapInstance& p, clap::Id id) {
  double v = std::nan("");
  EXPECT_TRUE(p.params()->get_value(p.plugin(), id, &v));
  return v;
}

// One mono block of `Sample` with the process struct that points at it.
template <typename Sample>
struct ClapBlock {
  explicit ClapBlock(std::uint32_t capacity) : in(capacity), out(capacity) {
    in_ptr[0] = in.data();
    out_ptr[0] = out.data();
    if constexpr (sizeof(Sample) == 8) {
      input.data64 = in_ptr;
      output.data64 = out_ptr;
    } else {
      input.data32 = in_ptr;
      output.data32 = out_ptr;
    }
    input.channel_count = output.channel_count = 1;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = process.audio_outputs_count = 1;
  }
  std::int32_t run(Ovrin::hosting::ClapInstance& p, std::uint32_t frames) {
    process.frames_count = frames;
    process.in_events = p.events_in().input();
    process.out_events = p.events_out().output();
    return p.process_raw(process);
  }

  std::vector<Sample> in, out;
  Sample* in_ptr[1];
  Sample* out_ptr[1];
  clap::AudioBuffer input{}, output{};
  clap::Process process{};
};

}  // namespace OvrinTest
