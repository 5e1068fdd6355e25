// Fuzzes the saved-state reader through the binary interface. Input: one
// option byte (how the host stream behaves, which side reads), then the record.
// Every record must leave each parameter inside its range, bypass on or off,
// and an instance whose output is finite for a finite input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"

using namespace Ovrin::hosting;

namespace {
constexpr vst3::ParamID kBypassId = 0x62706173;  // "bpas"
constexpr vst3::ParamID kOwnParameters = 10;

[[noreturn]] void fail(const char* what, double value) {
  std::fprintf(stderr, "invariant broken: %s (%g)\n", what, value);
  std::abort();
}

struct Host {
  Module module{OVRIN_BUNDLE_DIR};
  HostedPlugin plugin{module, module.classes().at(0).cid};
  std::vector<std::uint8_t> defaults;
  std::vector<double> in = std::vector<double>(64), out = std::vector<double>(64);

  Host() {
    plugin.start({48000, 64, vst3::kSample64});
    if (plugin.get_component_state(defaults) != vst3::kResultOk) std::abort();
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = 0.5 * std::sin(0.3 * static_cast<double>(i));
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  HostedPlugin& p = host.plugin;
  // Every input starts from the same settings, so a finding reproduces alone.
  if (p.set_component_state(host.defaults) != vst3::kResultOk) std::abort();
  if (size == 0) return 0;

  const std::uint8_t options = data[0];
  const std::vector<std::uint8_t> record(data + 1, data + size);
  StreamOptions stream;
  stream.max_read = options & 7;  // 0: as much as asked for
  stream.fail_reads = (options & 0x08) != 0;
  stream.sizeable = (options & 0x10) == 0;
  if (options & 0x20)
    (void)p.set_controller_state(record, stream);
  else
    (void)p.set_component_state(record, stream);

  for (vst3::ParamID id = 0; id < kOwnParameters; ++id) {
    const double v = p.normalized(id);
    if (!(v >= 0.0 && v <= 1.0)) fail("normalised value outside [0, 1]", v);
    const double low = p.to_plain(id, 0.0), high = p.to_plain(id, 1.0);
    const double now = p.to_plain(id, v);
    if (!(now >= std::fmin(low, high) && now <= std::fmax(low, high))) fail("plain value", now);
  }
  const double bypass = p.normalized(kBypassId);
  if (bypass != 0.0 && bypass != 1.0) fail("bypass", bypass);

  const double* ins[] = {host.in.data()};
  double* outs[] = {host.out.data()};
  if (p.process(ins, outs, 64) != vst3::kResultOk) fail("process", 0);
  for (double y : host.out)
    if (!std::isfinite(y)) fail("output", y);
  // A record the reader accepted must save back as the same settings.
  std::vector<std::uint8_t> saved, again;
  if (p.get_component_state(saved) != vst3::kResultOk) fail("getState", 0);
  if (p.set_component_state(saved) != vst3::kResultOk) fail("restore", 0);
  if (p.get_component_state(again) != vst3::kResultOk || again != saved) fail("round trip", 0);
  return 0;
}
