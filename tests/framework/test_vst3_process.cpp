// process(): parameter delivery, bypass, both sample sizes, long blocks,
// malformed blocks, floating-point modes and failures, without allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "FakePlugin.h"
#include "HostFakes.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

using fake::Changes;
using fake::Instance;
using fake::kGain;
using fake::MonoBlock;
using OvrinPlug::kBypassParamId;
using OvrinPlug::kPresetParamId;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Takes an instance through initialize() and then setupProcessing() at 48 kHz, the order that must
// come before process(). The checks are EXPECT because ASSERT needs a function that returns void,
// so a failed setup is reported but the instance is still handed back.
Instance ready_instance(vst3::int32 sample_size, vst3::int32 max_block = 512) {
  Instance plugin = fake::make_instance();
  EXPECT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  vst3::ProcessSetup setup = fake::setup_for(sample_size, 48000.0, max_block);
  EXPECT_EQ(plugin->setupProcessing(setup), vst3::kResultOk);
  // Empties the record of applied parameters, so that a later comparison sees just what process()
  // caused and not what initialising or setup may have added.
  plugin->applied.clear();
  return plugin;
}

// Asks from a second thread, because the calling thread is the one that ran process(). If it still
// held the lock, try_lock() on a std::mutex would be undefined and on a recursive mutex would
// succeed. The join makes the result ready before it is read.
bool mutex_is_free(fake::FakePlugin& plugin) {
  bool free = false;
  std::thread([&] {
    free = plugin.mutex().try_lock();
    if (free) plugin.mutex().unlock();
  }).join();
  return free;
}

// Feeds one block with valid, out-of-range, unknown and empty queues together, so the test also
// shows that a queue which is ignored does not stop the ones around it.
TEST(ParameterDelivery, LastPointOfEachQueueIsClampedStoredShownAndApplied) {
  Instance plugin = ready_instance(vst3::kSample64);
  plugin->attach_editor();
  plugin->shown.clear();
  MonoBlock<double> block(16);
  Changes changes;
  changes
      .add(kGain, {0.1, 0.9, 0.25})  // only the last point counts
      .add(1, {1.5})                 // above 1: clamped to the maximum
      .add(2, {-0.5})                // below 0: clamped to the minimum
      .add(77, {0.5})                // unknown: ignored
      .add(3000, {})                 // no points: ignored
      .add(kGain + 10, {kNaN});      // unknown and NaN
  block.data.inputParameterChanges = &changes;
  ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
  // The last point, 0.25, becomes a gain of 0.5. Using the first or second point would give a
  // different value, and so a different output sample below.
  EXPECT_EQ(plugin->parameter_value(kGain), 0.5);
  EXPECT_EQ(plugin->parameter_value(1), 100.0);
  EXPECT_EQ(plugin->parameter_value(2), 0.0);
  EXPECT_EQ(plugin->applied, (std::vector<int>{0, 1, 2}));
  // Three entries for six queues: the editor hears of accepted changes alone. It gets the
  // normalized value after clamping, so the 1.5 sent for parameter 1 is shown as 1.0 while the
  // stored plain value is 100.
  ASSERT_EQ(plugin->shown.size(), 3u);
  EXPECT_EQ(plugin->shown[0].normalized, 0.25);
  EXPECT_EQ(plugin->shown[1].normalized, 1.0);
  EXPECT_EQ(block.result()[3], block.input[3] * 0.5);  // applied before the block

  // The NaN above went to an unknown id and would have been dropped anyway. Here it goes to a
  // known one: it must be neither stored nor applied, so the gain keeps the 0.5 from the previous
  // block.
  Changes nan_only;
  nan_only.add(kGain, {kNaN});
  block.data.inputParameterChanges = &nan_only;
  plugin->applied.clear();
  ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
  EXPECT_EQ(plugin->parameter_value(kGain), 0.5);
  EXPECT_TRUE(plugin->applied.empty());
}

// The normalized value picks the nearer of two slots, with the midpoint going up: 0.49 stays at
// slot 0 and 0.5 gives slot 1. A value of 7.0 is clamped to the top and also gives slot 1.
TEST(ParameterDelivery, PresetParameterSelectsSlots) {
  struct Case {
    double value;
    int slot;
  };
  for (const Case c : {Case{0.0, 0}, Case{0.49, 0}, Case{0.5, 1}, Case{1.0, 1}, Case{7.0, 1}}) {
    Instance plugin = ready_instance(vst3::kSample64);
    MonoBlock<double> block(4);
    Changes changes;
    changes.add(kPresetParamId, {c.value});
    block.data.inputParameterChanges = &changes;
    ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
    EXPECT_EQ(plugin->current_preset(), c.slot) << c.value;
    // The gain tells the slots apart by content, 1.0 in slot 0 and 0.5 in slot 1, so a changed
    // index without loaded values would fail.
    EXPECT_EQ(plugin->parameter_value(kGain), c.slot == 0 ? 1.0 : 0.5) << c.value;
    // Selecting a slot applies all three parameters, slot 0 included, although the host sent just
    // the preset parameter.
    EXPECT_EQ(plugin->applied, (std::vector<int>{0, 1, 2})) << c.value;
  }
}

template <typename Sample>
void check_bypass() {
  struct Case {
    double value;
    bool bypassed;
  };
  // The threshold is strict: exactly 0.5 still processes and 0.51 bypasses.
  for (const Case c : {Case{0.5, false}, Case{0.51, true}, Case{1.0, true}}) {
    Instance plugin = ready_instance(fake::sample_size_of<Sample>());
    // A gain of 2 makes the two paths differ audibly. At a gain of 1 a copied block and a
    // processed one would be equal. Doubling is also exact in binary floating point, so the
    // samples can be compared with ==.
    plugin->parameter(kGain).set_value(2.0);
    MonoBlock<Sample> block(32);
    Changes changes;
    changes.add(kBypassParamId, {c.value});
    block.data.inputParameterChanges = &changes;
    ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
    EXPECT_EQ(plugin->bypassed(), c.bypassed);
    // Bypass must skip the processing hook altogether, not run it and discard its result.
    EXPECT_EQ(plugin->blocks, c.bypassed ? 0 : 1);
    const Sample factor = c.bypassed ? Sample(1) : Sample(2);
    for (int i = 0; i < 32; ++i)
      ASSERT_EQ(block.result()[i], Sample(block.input[static_cast<std::size_t>(i)] * factor)) << i;
  }
  Instance plugin = ready_instance(fake::sample_size_of<Sample>());
  // Sets bypass directly and then repeats setupProcessing() on the same instance, since
  // ready_instance() has already done the first setup.
  plugin->set_bypassed(true);
  vst3::ProcessSetup setup = fake::setup_for(fake::sample_size_of<Sample>(), 44100.0, 64);
  ASSERT_EQ(plugin->setupProcessing(setup), vst3::kResultOk);
  EXPECT_FALSE(plugin->bypassed());  // a new setup switches bypass off
}

TEST(Bypass, CopiesInputAboveHalfAndProcessesOtherwise64) { check_bypass<double>(); }
TEST(Bypass, CopiesInputAboveHalfAndProcessesOtherwise32) { check_bypass<float>(); }

TEST(Bypass, InPlaceBuffersStayIntact) {
  Instance plugin = ready_instance(vst3::kSample32);
  plugin->set_bypassed(true);
  MonoBlock<float> block(64, /*in_place=*/true);
  // The copy is needed because input and output share one buffer here: comparing the buffer with
  // itself afterwards would prove nothing.
  const std::vector<float> before = block.input;
  ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
  EXPECT_EQ(block.input, before);
}

TEST(SampleSizes, SinglePrecisionPathEqualsDoublePathNarrowed) {
  constexpr int kFrames = 300;
  Instance wide = ready_instance(vst3::kSample64, 128);
  // With a maximum of 128, the 300 frames are handled as 128, 128 and 44, so the comparison also
  // covers the joins between slices in both sample sizes.
  Instance narrow = ready_instance(vst3::kSample32, 128);
  // 0.7300001 has no exact float form. A single-precision path that rounded the gain or multiplied
  // in float could end in different last bits, which the exact comparison below would catch.
  for (auto* plugin : {wide.get(), narrow.get()}) plugin->parameter(kGain).set_value(0.7300001);

  MonoBlock<float> block32(kFrames);
  MonoBlock<double> block64(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // The sample is computed in float and then widened, which is exact, so both instances get the
    // same numbers. Computing the sine in double for one of them would make the inputs differ
    // before processing starts.
    const float x = std::sin(0.05f * static_cast<float>(i)) * 0.9f;
    block32.input[static_cast<std::size_t>(i)] = x;
    block64.input[static_cast<std::size_t>(i)] = static_cast<double>(x);
  }
  ASSERT_EQ(wide->process(block64.data), vst3::kResultOk);
  ASSERT_EQ(narrow->process(block32.data), vst3::kResultOk);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(block32.result()[i], static_cast<float>(block64.result()[i])) << i;
}

template <typename Sample>
void check_long_block_in_slices(bool in_place) {
  constexpr int kMax = 64;
  constexpr int kFrames = 1000;  // 15 full slices and a partial one
  Instance plugin = ready_instance(fake::sample_size_of<Sample>(), kMax);
  plugin->parameter(kGain).set_value(1.5);
  MonoBlock<Sample> block(kFrames, in_place);
  // Kept apart because an in-place run overwrites block.input with the output.
  const std::vector<Sample> input = block.input;
  Changes changes;
  // Sends a change to parameter 1 so that parameter delivery falls inside the counted region too.
  // The gain stays at 1.5, so the expected samples do not depend on it.
  changes.add(1, {0.5});
  block.data.inputParameterChanges = &changes;
  {
    // The counter lives in its own scope around process() alone. The vectors, the instance and the
    // change list allocate too, and must be built before it starts.
    const OvrinTest::ThreadAllocations allocations;
    ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
    EXPECT_EQ(allocations.count(), 0);
  }
  EXPECT_EQ(plugin->longest_block, kMax);
  // 15 slices of 64 make 960 frames and the last one holds 40, which gives 16 hook calls. None may
  // be longer than 64.
  EXPECT_EQ(plugin->blocks, 16);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(block.result()[i],
              static_cast<Sample>(static_cast<double>(input[static_cast<std::size_t>(i)]) * 1.5))
        << i;
}

TEST(LongBlocks, ProcessedInSlicesWithoutAllocating64) {
  check_long_block_in_slices<double>(false);
}
TEST(LongBlocks, ProcessedInSlicesWithoutAllocating32) { check_long_block_in_slices<float>(false); }
TEST(LongBlocks, ProcessedInSlicesInPlace32) { check_long_block_in_slices<float>(true); }

// Blocks that cannot be processed as they are. Parameter changes arrive with
// each. Without frames or outputs the block is a flush and no audio is touched;
// with frames and outputs but no usable input, every output channel is silent.
template <typename Sample>
void check_malformed_blocks() {
  enum Audio { kUntouched, kSilent };
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // damages a block that was valid until then, so a failure points to that one defect.
    void (*spoil)(MonoBlock<Sample>&);
    vst3::tresult result;
    Audio audio;
  };
  // Static, so that a lambda without captures can name it. Its address serves as a channel array
  // with one entry, and that entry is null, which differs from having no array at all.
  static Sample* null_channel = nullptr;
  const Case cases[] = {
      {"zero frames, no buses",
       [](MonoBlock<Sample>& b) {
         b.data.numSamples = 0;
         b.data.numInputs = b.data.numOutputs = 0;
         b.data.inputs = b.data.outputs = nullptr;
       },
       vst3::kResultOk, kUntouched},
      {"zero frames", [](MonoBlock<Sample>& b) { b.data.numSamples = 0; }, vst3::kResultOk,
       kUntouched},
      {"negative frames", [](MonoBlock<Sample>& b) { b.data.numSamples = -5; }, vst3::kResultOk,
       kUntouched},
      {"no output bus", [](MonoBlock<Sample>& b) { b.data.numOutputs = 0; }, vst3::kResultOk,
       kUntouched},
      {"null output channel array",
       [](MonoBlock<Sample>& b) { b.set_channels(&b.in_channel, nullptr); }, vst3::kResultOk,
       kUntouched},
      {"output bus with no channels", [](MonoBlock<Sample>& b) { b.out_bus.numChannels = 0; },
       vst3::kResultOk, kUntouched},
      {"unknown sample size", [](MonoBlock<Sample>& b) { b.data.symbolicSampleSize = 9; },
       vst3::kInvalidArgument, kUntouched},
      {"no input bus", [](MonoBlock<Sample>& b) { b.data.numInputs = 0; }, vst3::kResultOk,
       kSilent},
      {"null inputs", [](MonoBlock<Sample>& b) { b.data.inputs = nullptr; }, vst3::kResultOk,
       kSilent},
      {"null input channel array",
       [](MonoBlock<Sample>& b) { b.set_channels(nullptr, &b.out_channel); }, vst3::kResultOk,
       kSilent},
      {"null input channel",
       [](MonoBlock<Sample>& b) { b.set_channels(&null_channel, &b.out_channel); }, vst3::kResultOk,
       kSilent},
      {"input bus with no channels", [](MonoBlock<Sample>& b) { b.in_bus.numChannels = 0; },
       vst3::kResultOk, kSilent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance plugin = ready_instance(fake::sample_size_of<Sample>());
    MonoBlock<Sample> block(32);
    Changes changes;
    changes.add(kGain, {0.75});
    block.data.inputParameterChanges = &changes;
    // Spoiling comes after the changes are attached, so the damaged block still carries them.
    c.spoil(block);
    {
      const OvrinTest::ThreadAllocations allocations;
      EXPECT_EQ(plugin->process(block.data), c.result);
      EXPECT_EQ(allocations.count(), 0);
    }
    // 0.75 gives a gain of 1.5 in all cases, including the unknown sample size that is answered
    // with kInvalidArgument. Parameters are therefore handled before the block is refused, and the
    // hook for audio is not reached.
    EXPECT_EQ(plugin->parameter_value(kGain), 1.5);
    EXPECT_EQ(plugin->applied, std::vector<int>{kGain});
    EXPECT_EQ(plugin->blocks, 0);
    if (c.audio == kUntouched) {
      EXPECT_TRUE(block.untouched());
    } else {
      EXPECT_TRUE(std::all_of(block.output.begin(), block.output.end(),
                              [](Sample s) { return s == Sample(0); }));
      // The block is mono, so bit 0 stands for its one channel.
      EXPECT_EQ(block.out_bus.silenceFlags, 1u);
    }
  }
}

TEST(MalformedBlocks, ParameterChangesArriveAndAudioIsLeftOrSilenced64) {
  check_malformed_blocks<double>();
}
TEST(MalformedBlocks, ParameterChangesArriveAndAudioIsLeftOrSilenced32) {
  check_malformed_blocks<float>();
}

// The silence flag is a hint hosts act on: set only when every output sample
// of the block is +0 or -0, cleared otherwise whatever the host left in it.
template <typename Sample>
void check_silence_flags() {
  constexpr int kFrames = 48;
  struct Case {
    const char* name;
    Sample first, last;  // input samples at both ends; the others are 0
    bool bypassed;
    vst3::uint64 flags;
  };
  // Sound sits at one end at a time, which exposes a scan that skips the first or last sample.
  // 1e-20 is tiny but still a normal number in float, so flushing denormals does not turn it into
  // zero. NaN compares unequal to zero and therefore counts as sound.
  const Case cases[] = {
      {"all zero", 0, 0, false, 1},
      {"negative zeros", Sample(-0.0), Sample(-0.0), false, 1},
      {"all zero, bypassed", 0, 0, true, 1},
      {"sound in the last sample only", 0, Sample(1e-20), false, 0},
      {"sound in the first sample only", Sample(-0.5), 0, false, 0},
      {"NaN in the last sample", 0, std::numeric_limits<Sample>::quiet_NaN(), false, 0},
      {"sound, bypassed", 0, Sample(0.25), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance plugin = ready_instance(fake::sample_size_of<Sample>());
    plugin->set_bypassed(c.bypassed);
    MonoBlock<Sample> block(kFrames);
    std::fill(block.input.begin(), block.input.end(), Sample(0));
    block.input.front() = c.first;
    block.input.back() = c.last;
    // Starts with all 64 bits set. A result of 0 shows that the flag was cleared, and a result of
    // 1 shows that the bits beyond the one channel were cleared as well.
    block.out_bus.silenceFlags = ~vst3::uint64{0};
    ASSERT_EQ(plugin->process(block.data), vst3::kResultOk);
    EXPECT_EQ(block.out_bus.silenceFlags, c.flags);
  }
}

TEST(SilenceFlags, SetOnlyForAnAllZeroOutput64) { check_silence_flags<double>(); }
TEST(SilenceFlags, SetOnlyForAnAllZeroOutput32) { check_silence_flags<float>(); }

TEST(MalformedBlocks, ProcessBeforeSetupTouchesNoAudio) {
  Instance plugin = fake::make_instance();
  // Stops after initialize() on purpose and does not use ready_instance(), which would also run
  // the setup.
  ASSERT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  MonoBlock<double> block(32);
  EXPECT_EQ(plugin->process(block.data), vst3::kNotInitialized);
  EXPECT_TRUE(block.untouched());
}

#if defined(__SSE__)
TEST(FloatingPointModes, FlushToZeroDuringProcessAndRestoredAfter) {
#if defined(OVRIN_REALTIME_SANITIZER)
  // GTEST_SKIP returns from the test body, so the code below is still compiled but does not run in
  // this build.
  GTEST_SKIP() << "a hook that throws breaks the real-time rules on purpose";
#endif
  constexpr unsigned kModes = 0x8040u;  // flush-to-zero | denormals-are-zero
  // The control register belongs to the thread, and the test framework runs on the same one. The
  // original value is put back right after each call so that the assertions do not run under the
  // modes being tested.
  const unsigned original = _mm_getcsr();
  // The middle value sets flush-to-zero without denormals-are-zero. It catches a restore that
  // simply clears or sets both bits, where the host's own mixture has to come back.
  for (const unsigned host_modes : {0u, 0x8000u, kModes}) {
    // The modes must also be restored when the hook throws, so the restore cannot depend on
    // process() reaching its normal end.
    for (const bool throwing : {false, true}) {
      Instance plugin = ready_instance(vst3::kSample64);
      plugin->throw_in_process = throwing;
      MonoBlock<double> block(8);
      _mm_setcsr((original & ~kModes) | host_modes);
      const vst3::tresult result = plugin->process(block.data);
      const unsigned after = _mm_getcsr();
      _mm_setcsr(original);
      EXPECT_EQ(result, throwing ? vst3::kInternalError : vst3::kResultOk);
      // Read from the value the hook recorded while running, as the register outside says nothing
      // about the modes inside.
      EXPECT_EQ(plugin->mxcsr_in_process & kModes, kModes) << "host modes " << host_modes;
      EXPECT_EQ(after & kModes, host_modes)
          << "host modes " << host_modes << " throwing " << throwing;
    }
  }
}
#endif

TEST(Failures, ThrowingProcessAnswersInternalErrorAndStaysUsable) {
#if defined(OVRIN_REALTIME_SANITIZER)
  GTEST_SKIP() << "a hook that throws breaks the real-time rules on purpose";
#endif
  Instance plugin = ready_instance(vst3::kSample32);
  plugin->throw_in_process = true;
  MonoBlock<float> block(16);
  EXPECT_EQ(plugin->process(block.data), vst3::kInternalError);
  // The exception must release the lock on its way out, otherwise the next process() call could
  // block or fail.
  EXPECT_TRUE(mutex_is_free(*plugin));

  // The same instance goes on without a new setup: one failed block must not leave it in a state
  // that needs resetting.
  plugin->throw_in_process = false;
  plugin->parameter(kGain).set_value(2.0);
  EXPECT_EQ(plugin->process(block.data), vst3::kResultOk);
  EXPECT_EQ(block.result()[5], block.input[5] * 2.0f);

  // Takes the id of the parameter whose apply hook is to throw, so a matching change has to be
  // sent to trigger it. This failure happens during delivery, before any audio is processed.
  plugin->throw_in_apply = kGain;
  Changes changes;
  changes.add(kGain, {0.25});
  block.data.inputParameterChanges = &changes;
  EXPECT_EQ(plugin->process(block.data), vst3::kInternalError);
  EXPECT_TRUE(mutex_is_free(*plugin));
}

// Whatever the buffers held before must not reach the speakers.
template <typename Sample>
void expect_silence_after_a_throw(bool in_place, bool in_apply) {
  Instance plugin = ready_instance(fake::sample_size_of<Sample>());
  // Declared outside the branch because the block keeps a pointer to it until process() has run.
  Changes changes;
  MonoBlock<Sample> block(64, in_place);
  if (in_apply) {
    plugin->throw_in_apply = kGain;
    changes.add(kGain, {0.25});
    block.data.inputParameterChanges = &changes;
  } else {
    plugin->throw_in_process = true;
  }
  // Cleared first, so the 1 expected below can only have been written by process().
  block.out_bus.silenceFlags = 0;
  EXPECT_EQ(plugin->process(block.data), vst3::kInternalError);
  // Reads through result(), which is the right buffer in both layouts. In place, the input itself
  // has to be overwritten with zeros, or the dry signal would be heard.
  EXPECT_TRUE(std::all_of(block.result(), block.result() + 64, [](Sample s) { return s == 0; }));
  EXPECT_EQ(block.out_bus.silenceFlags, 1u);
}

TEST(Failures, AThrowLeavesSilenceInEveryOutput) {
#if defined(OVRIN_REALTIME_SANITIZER)
  GTEST_SKIP() << "a hook that throws breaks the real-time rules on purpose";
#endif
  // An in-place buffer still holds input when the hook throws, and a throw in apply comes before
  // any output is written, so the combinations leave different leftovers to clear.
  for (const bool in_place : {false, true}) {
    for (const bool in_apply : {false, true}) {
      SCOPED_TRACE(testing::Message() << "in place " << in_place << ", in apply " << in_apply);
      expect_silence_after_a_throw<float>(in_place, in_apply);
      expect_silence_after_a_throw<double>(in_place, in_apply);
    }
  }
}

}  // namespace
