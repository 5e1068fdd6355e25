// The CLAP audio path, measured: from the first block after activation,
// processing while every parameter and bypass are automated allocates nothing
// and starts no thread, in 32 and 64 bits; nor does the flush a host makes on
// its audio thread between processing runs. In the real-time sanitizer build
// the module's process and flush are checked as they run, which also catches
// locks and blocking calls. The stereo module likewise, with its side-chain
// and meter.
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

// The stereo module with its side-chain port fed, "Sidechain" switched block
// by block and the meter reported after every block: the same.
template <typename Sample>
long stereo_blocks(Ovrin::hosting::ClapInstance& p, int blocks) {
  constexpr std::uint32_t kFrames = 512;
  std::vector<std::vector<Sample>> in(2, std::vector<Sample>(kFrames)), key(in), out(in);
  for (std::size_t i = 0; i < kFrames; ++i) {
    in[0][i] = static_cast<Sample>(0.5 * std::sin(0.01 * static_cast<double>(i)));
    in[1][i] = static_cast<Sample>(0.3 * std::sin(0.013 * static_cast<double>(i)));
    key[0][i] = key[1][i] = static_cast<Sample>(0.8 * std::sin(0.02 * static_cast<double>(i)));
  }
  Sample* in_ptr[] = {in[0].data(), in[1].data()};
  Sample* key_ptr[] = {key[0].data(), key[1].data()};
  Sample* out_ptr[] = {out[0].data(), out[1].data()};
  clap::AudioBuffer inputs[2]{}, output{};
  if constexpr (sizeof(Sample) == 8) {
    inputs[0].data64 = in_ptr;
    inputs[1].data64 = key_ptr;
    output.data64 = out_ptr;
  } else {
    inputs[0].data32 = in_ptr;
    inputs[1].data32 = key_ptr;
    output.data32 = out_ptr;
  }
  inputs[0].channel_count = output.channel_count = 2;
  clap::Process process{};
  process.audio_inputs = inputs;
  process.audio_outputs = &output;
  process.audio_inputs_count = 2;
  process.audio_outputs_count = 1;
  long allocations = 0;
  for (int b = 0; b < blocks; ++b) {
    const double phase = (b % 40) / 40.0;
    for (clap::Id id = 0; id < 10; ++id)
      p.events_in().push(param_event(id, p.to_plain(id, phase), 0).header);
    p.events_in().push(param_event(10, b % 7 < 3 ? 1.0 : 0.0).header);
    // Stereo, mono and no side-chain, as hosts connect and disconnect it.
    inputs[1].channel_count = static_cast<std::uint32_t>(b % 3);
    process.frames_count = static_cast<std::uint32_t>(b % 5 == 0 ? kFrames : 1 + b % 300);
    process.in_events = p.events_in().input();
    process.out_events = p.events_out().output();
    const OvrinTest::ThreadAllocations counted;
    EXPECT_EQ(p.process_raw(process), clap::kProcessContinue);
    allocations += counted.count();
    EXPECT_EQ(p.events_out().size(), 1u);  // the meter
  }
  return allocations;
}

TEST(ClapRealtime, StereoProcessingWithItsSidechainAndMeterAllocatesNothing) {
  auto p = make_clap_instance({}, stereo_clap_module());
  for (int bits : {64, 32}) {
    ASSERT_TRUE(p->activate(48000, 1, 512));
    ASSERT_TRUE(p->start_processing());
    const std::size_t threads = process_thread_count();
    const long allocations =
        bits == 64 ? stereo_blocks<double>(*p, 2000) : stereo_blocks<float>(*p, 2000);
    EXPECT_EQ(allocations, 0) << bits << "-bit";
    EXPECT_EQ(process_thread_count(), threads);
    p->stop_processing();
    p->deactivate();
  }
}

}  // namespace
