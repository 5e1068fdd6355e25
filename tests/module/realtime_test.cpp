// The module's audio path, measured: from the first block after set-up, processing while every
// parameter, "Bypass" and "Preset" are automated allocates nothing and starts
// no thread, in 32 and 64 bits. In the real-time sanitizer build the module's
// process is checked as it runs, which also catches locks and blocking calls.
#include "AllocationCounter.h"
#include "ModuleFixture.h"
#include "ThreadCount.h"

#include <cmath>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
// Runs `blocks` automated blocks, from the first one after set-up (buffers are
// sized during set-up), and returns the allocations they made.
template <typename Sample>
long automated_blocks(HostedPlugin& p, int blocks) {
  std::vector<Sample> in(512), out(512);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<Sample>(0.5 * std::sin(0.01 * static_cast<double>(i)));
  const Sample* ins[] = {in.data()};
  Sample* outs[] = {out.data()};
  const OvrinTest::ThreadAllocations allocations;
  for (int block = 0; block < blocks; ++block) {
    const double phase = (block % 40) / 40.0;
    for (vst3::ParamID id = 0; id < 10; ++id) {
      p.input_changes().add(id, 0, phase);
      p.input_changes().add(id, 100, 1.0 - phase);
    }
    p.input_changes().add(kBypassId, 0, block % 50 < 5 ? 1.0 : 0.0);
    if (block % 97 == 0) p.input_changes().add(kPresetId, 0, block % 2 ? 1.0 : 0.0);
    const auto frames = static_cast<vst3::int32>(block % 5 == 0 ? 512 : 1 + block % 300);
    EXPECT_EQ(
        p.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs), frames),
        vst3::kResultOk);
  }
  return allocations.count();
}
}  // namespace

TEST(ModuleRealtime, AutomatedProcessingAllocatesNothingAndStartsNoThread) {
  // The counter sees the module's allocations: creating an instance makes some.
  const long before_instance = allocation_count();
  auto p = make_instance();
  ASSERT_GT(allocation_count(), before_instance);

  for (vst3::int32 size : {vst3::kSample64, vst3::kSample32}) {
    p->start({48000, 512, size});
    const bool wide = size == vst3::kSample64;
    const std::size_t threads = process_thread_count();
    const long allocations =
        wide ? automated_blocks<double>(*p, 3000) : automated_blocks<float>(*p, 3000);
    EXPECT_EQ(allocations, 0) << (wide ? "64-bit" : "32-bit");
    EXPECT_EQ(process_thread_count(), threads);
    p->stop();
  }
}
