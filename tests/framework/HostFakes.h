// Minimal host-side objects: a memory stream, parameter queues, a host
// application, and audio blocks in both sample sizes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vst3/controller.h"
#include "vst3/processor.h"
#include "vst3/stream.h"

namespace fake {

// Host objects in tests outlive every use; their counts are not tracked.
#define FAKE_NO_INTERFACES                                                        \
  vst3::tresult VST3_CALL queryInterface(const vst3::TUID, void** obj) override { \
    *obj = nullptr;                                                               \
    return vst3::kNoInterface;                                                    \
  }                                                                               \
  vst3::uint32 VST3_CALL addRef() override { return 1; }                          \
  vst3::uint32 VST3_CALL release() override { return 1; }

class MemoryStream final : public vst3::IBStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> content) : bytes(std::move(content)) {}
  FAKE_NO_INTERFACES

  // Reads past the end succeed with a shorter count, like common host streams.
  // With fail_reads_from set, any read starting at or after it reports failure.
  vst3::tresult VST3_CALL read(void* buffer, vst3::int32 count, vst3::int32* done) override {
    // Only the start of a read is tested: with fail_reads_from at 8, a 16-byte read from position
    // 4 still succeeds, and the next one fails. A failed read leaves buffer, position and done as
    // they were.
    if (position >= fail_reads_from) return vst3::kResultFalse;
    // Clamping position first keeps the unsigned subtraction from wrapping when a test has set it
    // past the end. With 10 bytes and position 8, a read of 4 copies 2 and moves to 10; the next
    // one reports 0 bytes and still succeeds. A negative count is treated as zero.
    const std::size_t available = bytes.size() - std::min(position, bytes.size());
    const std::size_t n = std::min(available, static_cast<std::size_t>(std::max(count, 0)));
    if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
    position += n;
    if (done != nullptr) *done = static_cast<vst3::int32>(n);
    return vst3::kResultOk;
  }
  vst3::tresult VST3_CALL write(void* buffer, vst3::int32 count, vst3::int32* done) override {
    if (refuse_writes) return vst3::kResultFalse;
    const auto* first = static_cast<const std::uint8_t*>(buffer);
    // Writing appends at the end and leaves position alone, so a stream that was just filled can
    // be read back from the start without a rewind.
    bytes.insert(bytes.end(), first, first + count);
    if (done != nullptr) *done = count;
    return vst3::kResultOk;
  }
  // Code driven with this stream has to read and write strictly forward.
  vst3::tresult VST3_CALL seek(vst3::int64, vst3::int32, vst3::int64*) override {
    return vst3::kNotImplemented;
  }
  // Reports the read position only: after 40 bytes are written to a new stream it is still 0.
  vst3::tresult VST3_CALL tell(vst3::int64* pos) override {
    *pos = static_cast<vst3::int64>(position);
    return vst3::kResultOk;
  }

  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
  // The default lies beyond what a read reaches in practice, so failing is off until a test lowers
  // it.
  std::size_t fail_reads_from = SIZE_MAX;
  bool refuse_writes = false;
};

class Queue final : public vst3::IParamValueQueue {
 public:
  Queue(vst3::ParamID parameter, std::vector<double> point_values)
      : id(parameter), values(std::move(point_values)) {}
  FAKE_NO_INTERFACES
  vst3::ParamID VST3_CALL getParameterId() override { return id; }
  vst3::int32 VST3_CALL getPointCount() override { return static_cast<vst3::int32>(values.size()); }
  // The index of a point doubles as its sample offset, so three values land on samples 0, 1 and 2.
  vst3::tresult VST3_CALL getPoint(vst3::int32 index, vst3::int32& offset, double& value) override {
    if (index < 0 || index >= getPointCount()) return vst3::kInvalidArgument;
    offset = index;
    value = values[static_cast<std::size_t>(index)];
    return vst3::kResultOk;
  }
  // The points are fixed at construction; the caller is told that nothing was added.
  vst3::tresult VST3_CALL addPoint(vst3::int32, double, vst3::int32&) override {
    return vst3::kResultFalse;
  }

  vst3::ParamID id;
  std::vector<double> values;
};

class Changes final : public vst3::IParameterChanges {
 public:
  FAKE_NO_INTERFACES
  Changes& add(vst3::ParamID id, std::vector<double> values) {
    // Growing the vector may move the queues, so add everything before handing out pointers
    // through getParameterData. Ids are not merged: adding one twice gives two queues. Returning
    // the object lets calls be chained.
    queues.emplace_back(id, std::move(values));
    return *this;
  }
  vst3::int32 VST3_CALL getParameterCount() override {
    return static_cast<vst3::int32>(queues.size());
  }
  vst3::IParamValueQueue* VST3_CALL getParameterData(vst3::int32 index) override {
    if (index < 0 || index >= getParameterCount()) return nullptr;
    // The pointer is borrowed: the queue stays owned by this object and its reference count means
    // nothing.
    return &queues[static_cast<std::size_t>(index)];
  }
  // Null tells a caller that wants to report output changes that there is no queue to write to.
  vst3::IParamValueQueue* VST3_CALL addParameterData(const vst3::ParamID&, vst3::int32&) override {
    return nullptr;
  }

  std::vector<Queue> queues;
};

// Counts references but does not delete itself at zero, so it can live on the stack while a test
// compares the count before and after to find a reference that was kept or dropped too often.
class HostApplication final : public vst3::IHostApplication {
 public:
  vst3::tresult VST3_CALL queryInterface(const vst3::TUID iid, void** obj) override {
    *obj = nullptr;
    if (vst3::uid_equal(iid, vst3::IHostApplication::kIid) ||
        vst3::uid_equal(iid, vst3::FUnknown::kIid)) {
      // The reference counted here belongs to the caller, who has to release it.
      ++references;
      *obj = static_cast<vst3::IHostApplication*>(this);
      return vst3::kResultOk;
    }
    return vst3::kNoInterface;
  }
  vst3::uint32 VST3_CALL addRef() override { return static_cast<vst3::uint32>(++references); }
  vst3::uint32 VST3_CALL release() override { return static_cast<vst3::uint32>(--references); }
  vst3::tresult VST3_CALL getName(vst3::String128 name) override {
    // std::end of the array lies behind the terminating zero, so the copy carries the terminator
    // along.
    const char16_t text[] = u"Test Host";
    std::copy(std::begin(text), std::end(text), name);
    return vst3::kResultOk;
  }
  vst3::tresult VST3_CALL createInstance(vst3::TUID, vst3::TUID, void** obj) override {
    *obj = nullptr;
    return vst3::kNotImplemented;
  }

  int references = 1;
};

// Records the edit calls it receives as "begin 1", "perform 1 0.5", "end 1".
class ComponentHandler final : public vst3::IComponentHandler {
 public:
  vst3::tresult VST3_CALL queryInterface(const vst3::TUID, void** obj) override {
    *obj = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 VST3_CALL addRef() override { return static_cast<vst3::uint32>(++references); }
  vst3::uint32 VST3_CALL release() override { return static_cast<vst3::uint32>(--references); }
  vst3::tresult VST3_CALL beginEdit(vst3::ParamID id) override {
    calls.push_back("begin " + std::to_string(id));
    return vst3::kResultOk;
  }
  vst3::tresult VST3_CALL performEdit(vst3::ParamID id, double value) override {
    // std::to_string prints a double with six decimals, so a value of 0.5 for id 1 is logged as
    // "perform 1 0.500000"; expected strings have to be written that way.
    calls.push_back("perform " + std::to_string(id) + " " + std::to_string(value));
    return vst3::kResultOk;
  }
  vst3::tresult VST3_CALL endEdit(vst3::ParamID id) override {
    calls.push_back("end " + std::to_string(id));
    return vst3::kResultOk;
  }
  vst3::tresult VST3_CALL restartComponent(vst3::int32) override { return vst3::kResultOk; }

  // Starts at one for the test's own hold; a higher number means that someone else still keeps the
  // handler.
  int references = 1;
  std::vector<std::string> calls;
};

#undef FAKE_NO_INTERFACES

// Goes by size alone: a four-byte type selects 32-bit processing, and other sizes select 64-bit.
template <typename Sample>
constexpr vst3::int32 sample_size_of() {
  return sizeof(Sample) == sizeof(float) ? vst3::kSample32 : vst3::kSample64;
}

// One mono input bus and one mono output bus of `frames` samples. The output
// starts filled with a sentinel so that untouched audio can be recognised.
template <typename Sample>
struct MonoBlock {
  // Exactly representable in float and double, so comparing with == is reliable, and well outside
  // the range of the generated input.
  static constexpr Sample kSentinel = Sample(-7.25);

  explicit MonoBlock(int frames, bool in_place = false)
      : input(static_cast<std::size_t>(frames)),
        output(static_cast<std::size_t>(frames), kSentinel) {
    // A repeating ramp: sample 0 is -0.4, sample 996 is 0.596, and sample 997 starts again at
    // -0.4. Neighbouring samples differ, so shifted or repeated audio shows.
    for (int i = 0; i < frames; ++i)
      input[static_cast<std::size_t>(i)] = static_cast<Sample>(0.001 * (i % 997) - 0.4);
    in_channel = input.data();
    // In place, both channels share the input buffer: processing overwrites the input and the
    // output vector keeps its sentinel.
    out_channel = in_place ? input.data() : output.data();
    set_channels(&in_channel, &out_channel);
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = sample_size_of<Sample>();
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in_bus;
    data.outputs = &out_bus;
  }
  // data points at the bus members, and those point at the channel members, of this very object; a
  // copy would still refer to the original. Declaring this also rules out moving.
  MonoBlock(const MonoBlock&) = delete;

  // The buses keep the pointers they are given, so the arrays behind them must outlive processing.
  // A test can call this again to swap in other channel arrays.
  void set_channels(Sample** in, Sample** out) {
    in_bus.numChannels = 1;
    out_bus.numChannels = 1;
    if constexpr (sizeof(Sample) == sizeof(float)) {
      in_bus.channelBuffers32 = in;
      out_bus.channelBuffers32 = out;
    } else {
      in_bus.channelBuffers64 = in;
      out_bus.channelBuffers64 = out;
    }
  }
  const Sample* result() const { return out_channel; }
  // Looks at the output vector, not at result(), so for an in-place block it stays true even after
  // the audio was processed.
  bool untouched() const {
    return std::all_of(output.begin(), output.end(), [](Sample s) { return s == kSentinel; });
  }

  std::vector<Sample> input;
  std::vector<Sample> output;
  Sample* in_channel = nullptr;
  Sample* out_channel = nullptr;
  vst3::AudioBusBuffers in_bus{};
  vst3::AudioBusBuffers out_bus{};
  vst3::ProcessData data{};
};

inline vst3::ProcessSetup setup_for(vst3::int32 sample_size, double rate, vst3::int32 max_block) {
  vst3::ProcessSetup setup{};
  setup.processMode = vst3::kRealtime;
  setup.symbolicSampleSize = sample_size;
  setup.maxSamplesPerBlock = max_block;
  setup.sampleRate = rate;
  return setup;
}

}  // namespace fake
