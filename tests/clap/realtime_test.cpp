// The CLAP audio path, measured: from the first block after activation,
// processing while every parameter and bypass are automated allocates nothing
// and starts no thread, in 32 and 64 bits; nor does the flush a host makes on
// its audio thread between processing runs. In the real-time sanitizer build
// the module's process and flush are checked as they run, which also catches
// locks and blocking calls.
#include "AllocationCounter.h"
#include "ClapFixture.h"
#include "ThreadCount.h"

using namespace OvrinTest;

namespace {

template <typename Sample>
long automated_blocks(Ovrin::hosting::ClapInstance& p, int blocks) {
  ClapBlock<Sample> block(512);
  for (std::size_t i = 0; i < block.in.size(); ++i)
    block.in[i] = static_cast<Sample>(0.5 * std::sin(0.01 * static_cast<double>(i)));
  // Every event is queued before counting starts; only process runs counted.
  long allocations = 0;
  for (int b = 0; b < blocks; ++b) {
    const double phase = (b % 40) / 40.0;
    for (clap::Id id = 0; id < 10; ++id) {
      p.events_in().push(param_event(id, p.to_plain(id, phase), 0).header);
      p.events_in().push(param_event(id, p.to_plain(id, 1.0 - phase), 100).header);
    }
    p.events_in().push(param_event(kClapBypass, b % 50 < 5 ? 1.0 : 0.0).header);
    const auto frames = static_cast<std::uint32_t>(b % 5 == 0 ? 512 : 1 + b % 300);
    const OvrinTest::ThreadAllocations counted;
    EXPECT_EQ(block.run(p, frames), clap::kProcessContinue);
    // A host resets on its audio thread too, at a jump of its transport.
    if (b % 100 == 99) p.plugin()->reset(p.plugin());
    allocations += counted.count();
  }
  return allocations;
}

TEST(ClapRealtime, AutomatedProcessingAllocatesNothingAndStartsNoThread) {
  // The counter sees the module's allocations: creating an instance makes some.
  const long before_instance = allocation_count();
  auto p = make_clap_instance();
  ASSERT_GT(allocation_count(), before_instance);
  for (int bits : {64, 32}) {
    ASSERT_TRUE(p->activate(48000, 1, 512));
    ASSERT_TRUE(p->start_processing());
    const std::size_t threads = process_thread_count();
    const long allocations =
        bits == 64 ? automated_blocks<double>(*p, 3000) : automated_blocks<float>(*p, 3000);
    EXPECT_EQ(allocations, 0) << bits << "-bit";
    EXPECT_EQ(process_thread_count(), threads);
    p->stop_processing();
    // Active and not processing: the host's audio thread delivers changes by flush.
    long flush_allocations = 0;
    for (int f = 0; f < 200; ++f) {
      for (clap::Id id = 0; id < 10; ++id)
        p->events_in().push(param_event(id, p->to_plain(id, (f % 20) / 20.0)).header);
      const OvrinTest::ThreadAllocations counted;
      EXPECT_TRUE(p->flush_raw());
      flush_allocations += counted.count();
    }
    EXPECT_EQ(flush_allocations, 0) << bits << "-bit";
    p->deactivate();
  }
}

}  // namespace
