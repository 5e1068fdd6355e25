// The instance mutex is never held while the host is called: a slow stream or
// a handler that waits for the host's own audio thread must not stop process().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "FakePlugin.h"
#include "HostFakes.h"
#include "vst3/com_object.h"

namespace {

using fake::Instance;
using fake::MonoBlock;

// An audio thread that processes blocks until stopped, and lets others wait
// until it has done a number of blocks more than they saw.
class AudioThread {
 public:
  explicit AudioThread(fake::FakePlugin& plugin)
      : thread_([this, &plugin] {
          MonoBlock<double> block(64);
          while (!stop_.load()) {
            plugin.process(block.data);
            {
              const std::lock_guard lock(mutex_);
              ++blocks_;
            }
            done_.notify_all();
          }
        }) {}
  ~AudioThread() {
    stop_.store(true);
    thread_.join();
  }

  // How many blocks were done while the caller waited: at most until `count`
  // more than at the call, at most for `limit`. (A time limit only: without it
  // a faulty build would hang the suite.)
  std::int64_t blocks_while_waiting(std::int64_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const std::int64_t start = blocks_;
    done_.wait_for(lock, limit, [&] { return blocks_ >= start + count; });
    return blocks_ - start;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::int64_t blocks_ = 0;
  std::thread thread_;
};

constexpr std::int64_t kBlocksWanted = 10;
constexpr std::chrono::milliseconds kSlowCall{1000};

Instance running_instance() {
  Instance plugin = fake::make_instance();
  EXPECT_EQ(plugin->initialize(nullptr), vst3::kResultOk);
  vst3::ProcessSetup setup = fake::setup_for(vst3::kSample64, 48000.0, 64);
  EXPECT_EQ(plugin->setupProcessing(setup), vst3::kResultOk);
  return plugin;
}

// A stream on a slow medium: its first read or write takes up to a second,
// during which it counts the blocks the audio thread gets done.
class SlowStream final : public vst3::ComObject<vst3::IBStream> {
 public:
  SlowStream(AudioThread& audio, std::vector<std::uint8_t> content)
      : audio_(audio), inner_(std::move(content)) {}
  vst3::tresult VST3_CALL read(void* buffer, vst3::int32 count, vst3::int32* done) override {
    stall();
    return inner_.read(buffer, count, done);
  }
  vst3::tresult VST3_CALL write(void* buffer, vst3::int32 count, vst3::int32* done) override {
    stall();
    return inner_.write(buffer, count, done);
  }
  vst3::tresult VST3_CALL seek(vst3::int64, vst3::int32, vst3::int64*) override {
    return vst3::kNotImplemented;
  }
  vst3::tresult VST3_CALL tell(vst3::int64* pos) override { return inner_.tell(pos); }

  const std::vector<std::uint8_t>& bytes() const { return inner_.bytes; }
  std::int64_t blocks_meanwhile = -1;

 private:
  void stall() {
    if (blocks_meanwhile < 0)
      blocks_meanwhile = audio_.blocks_while_waiting(kBlocksWanted, kSlowCall);
  }

  AudioThread& audio_;
  fake::MemoryStream inner_;
};

TEST(HostCallsUnlocked, ASlowStreamDoesNotStopProcessing) {
  std::vector<std::uint8_t> record;
  {
    Instance source = fake::make_instance();
    fake::MemoryStream saved;
    ASSERT_EQ(source->getState(&saved), vst3::kResultOk);
    record = saved.bytes;
  }
  for (const bool saving : {true, false}) {
    SCOPED_TRACE(saving ? "getState" : "setState");
    Instance plugin = running_instance();
    AudioThread audio(*plugin);
    SlowStream stream(audio, saving ? std::vector<std::uint8_t>{} : record);
    EXPECT_EQ(saving ? plugin->getState(&stream) : plugin->setState(&stream), vst3::kResultOk);
    EXPECT_GE(stream.blocks_meanwhile, kBlocksWanted);
    if (saving) {
      EXPECT_EQ(stream.bytes(), record);
    }
  }
}

// A host whose handler waits until its audio thread has processed another
// block, as one does that takes a lock its audio thread holds around process().
class WaitingHandler final : public vst3::ComObject<vst3::IComponentHandler> {
 public:
  explicit WaitingHandler(AudioThread& audio) : audio_(audio) {}
  vst3::tresult VST3_CALL beginEdit(vst3::ParamID) override { return wait(); }
  vst3::tresult VST3_CALL performEdit(vst3::ParamID, double value) override {
    last_value = value;
    return wait();
  }
  vst3::tresult VST3_CALL endEdit(vst3::ParamID) override { return wait(); }
  vst3::tresult VST3_CALL restartComponent(vst3::int32) override { return wait(); }

  int calls = 0;
  int calls_that_saw_a_block = 0;
  double last_value = -1.0;

 private:
  vst3::tresult wait() {
    ++calls;
    if (audio_.blocks_while_waiting(1, kSlowCall) >= 1) ++calls_that_saw_a_block;
    return vst3::kResultOk;
  }

  AudioThread& audio_;
};

TEST(HostCallsUnlocked, AnEditReachesAHandlerThatWaitsForTheAudioThread) {
  Instance plugin = running_instance();
  AudioThread audio(*plugin);
  WaitingHandler handler(audio);
  ASSERT_EQ(plugin->setComponentHandler(&handler), vst3::kResultOk);

  plugin->begin_edit(fake::kGain);
  plugin->edit_parameter(fake::kGain, 0.75);
  plugin->end_edit(fake::kGain);

  EXPECT_EQ(handler.calls, 3);
  EXPECT_EQ(handler.calls_that_saw_a_block, 3);
  EXPECT_EQ(handler.last_value, 0.75);
  EXPECT_EQ(plugin->parameter_value(fake::kGain), 1.5);
  ASSERT_EQ(plugin->setComponentHandler(nullptr), vst3::kResultOk);
}

}  // namespace
