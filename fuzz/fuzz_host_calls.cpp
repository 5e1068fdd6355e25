// Fuzzes the order and arguments of host calls through the binary interface.
// The input is a sequence of operations, one byte naming each and the bytes
// after it giving its arguments (zeros once the input runs out). The instance
// must never crash, keep every parameter in range, and give finite output for
// finite input whenever a call with audio succeeds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "hosting/host_objects.h"
#include "hosting/module.h"
#include "vst3/component.h"
#include "vst3/controller.h"
#include "vst3/processor.h"

using namespace Ovrin::hosting;

namespace {
constexpr vst3::int32 kMaxFrames = 9000;  // above the largest block announced below
// Ids 0 to 9 are the ones check_parameters reads back, and 0x62706173 is the bypass id of
// fuzz_state.cpp. An input byte picks an entry by its remainder: 25 % 14 = 11 gives 0x62706173.
constexpr vst3::ParamID kIds[] = {0, 1, 2, 3,          4,          5,  6,
                                  7, 8, 9, 0x70727374, 0x62706173, 10, 0xFFFFFFFF};

// The abort is what makes the fuzzer report the input; a plain return would let it pass.
[[noreturn]] void fail(const char* what, double value) {
  std::fprintf(stderr, "invariant broken: %s (%g)\n", what, value);
  std::abort();
}

// Hands out the input front to back. at_ never passes size_, so reading on after the end is
// allowed.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  template <typename T>
  T take() {
    // Bytes past the end of the input stay zero: with only 0x05 left, a 16-bit take gives 5 on a
    // little-endian machine. The bytes are copied straight into the value, so T must be trivially
    // copyable.
    T value{};
    std::uint8_t bytes[sizeof(T)] = {};
    for (std::size_t i = 0; i < sizeof(T) && at_ < size_; ++i) bytes[i] = data_[at_++];
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  // Unlike take, this does not pad: it returns fewer than n bytes when the input ends first.
  std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> out;
    for (; n > 0 && at_ < size_; --n) out.push_back(data_[at_++]);
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The table has 13 rates, and the choices 0 to 25 reach each of them twice: 14 % 13 = 1 gives
// 48000. The choices from 26 up read eight raw bytes as the rate instead.
double pick_rate(Reader& r) {
  static const double rates[] = {44100, 48000, 96000, 22050, 384000, 1234.5678, 1234567.8,
                                 0.5,   1.0,   0.0,   -1.0,  1e300,  5e-324};
  const std::uint8_t choice = r.take<std::uint8_t>();
  if (choice < 2 * std::size(rates)) return rates[choice % std::size(rates)];
  return r.take<double>();  // anything at all, NaN and infinities included
}

// One plug-in instance and the host objects it talks to, reused for every input. component,
// processor and controller are interfaces of the same object. The module is declared first so that
// it is destroyed last, after the pointers to objects created from it.
struct Host {
  Module module{OVRIN_BUNDLE_DIR};
  ComPtr<HostApplication> context = make_host_object<HostApplication>();
  ComPtr<ComponentHandler> handler = make_host_object<ComponentHandler>();
  ComPtr<vst3::IComponent> component = module.create<vst3::IComponent>(module.classes().at(0).cid);
  ComPtr<vst3::IAudioProcessor> processor = query<vst3::IAudioProcessor>(component.get());
  ComPtr<vst3::IEditController> controller = query<vst3::IEditController>(component.get());
  ComPtr<ParameterChanges> changes = make_host_object<ParameterChanges>(8, 8);
  std::vector<double> in64 = std::vector<double>(kMaxFrames),
                      out64 = std::vector<double>(kMaxFrames);
  std::vector<float> in32 = std::vector<float>(kMaxFrames), out32 = std::vector<float>(kMaxFrames);

  Host() {
    if (!processor || !controller) std::abort();
    for (vst3::int32 i = 0; i < kMaxFrames; ++i) {
      // A product of sines scaled by 0.7 stays within -0.7 and 0.7, so the audio handed in is
      // always finite, as the output check in process requires.
      in64[static_cast<std::size_t>(i)] = 0.7 * std::sin(0.01 * i) * std::sin(0.0003 * i);
      in32[static_cast<std::size_t>(i)] = static_cast<float>(in64[static_cast<std::size_t>(i)]);
    }
  }

  // The state every input starts from: terminated, then initialised afresh.
  void reset() {
    // The steps undo a start in reverse order. Their results are ignored, because the previous
    // input may have left the instance in any state, and before the first input Host() has not
    // initialised it. Only a failing initialize ends the run, since nothing after it would be
    // meaningful.
    processor->setProcessing(0);
    component->setActive(0);
    controller->setComponentHandler(nullptr);
    component->terminate();
    if (component->initialize(context->unknown()) != vst3::kResultOk) std::abort();
    controller->setComponentHandler(handler.get());
    handler->clear();
  }

  void check_parameters() {
    for (vst3::ParamID id = 0; id < 10; ++id) {
      const double v = controller->getParamNormalized(id);
      // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
      if (!(v >= 0.0 && v <= 1.0)) fail("normalised value outside [0, 1]", v);
    }
  }

  // Makes one process call. In flags, bit 0 selects 64-bit samples, bits 1 and 2 pass null input
  // or output channel pointers, bit 3 drops the buses, bit 4 drops the parameter changes, and the
  // top three bits count the changes. For example 0x61 means 64-bit samples and three changes.
  void process(Reader& r) {
    const auto frames = static_cast<vst3::int32>(r.take<std::uint16_t>() % (kMaxFrames + 1));
    const auto flags = r.take<std::uint8_t>();
    const bool wide = flags & 1;
    changes->clear();
    for (int n = flags >> 5; n > 0; --n) {
      const vst3::ParamID id = kIds[r.take<std::uint8_t>() % std::size(kIds)];
      // The offset is drawn independently of frames, so it may lie beyond the end of the block.
      const auto offset = static_cast<vst3::int32>(r.take<std::uint16_t>() % (kMaxFrames + 1));
      double value = r.take<std::uint8_t>() / 255.0;
      // The bytes 253 to 255 get here, as 253 / 255 is about 0.992 while 252 / 255 is about 0.988.
      if (value > 0.99) value = r.take<double>();  // out of range, NaN, infinity
      changes->add(id, offset, value);
    }
    double* in_ptr64[] = {in64.data()};
    double* out_ptr64[] = {out64.data()};
    float* in_ptr32[] = {in32.data()};
    float* out_ptr32[] = {out32.data()};
    vst3::AudioBusBuffers input{1, 0, {}}, output{1, 0, {}};
    if (wide) {
      input.channelBuffers64 = (flags & 2) ? nullptr : in_ptr64;
      output.channelBuffers64 = (flags & 4) ? nullptr : out_ptr64;
    } else {
      input.channelBuffers32 = (flags & 2) ? nullptr : in_ptr32;
      output.channelBuffers32 = (flags & 4) ? nullptr : out_ptr32;
    }
    vst3::ProcessData data{};
    data.processMode = vst3::kRealtime;
    data.symbolicSampleSize = wide ? vst3::kSample64 : vst3::kSample32;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = (flags & 8) ? 0 : 1;
    data.inputs = (flags & 8) ? nullptr : &input;
    data.outputs = (flags & 8) ? nullptr : &output;
    data.inputParameterChanges = (flags & 16) ? nullptr : changes.get();
    // Cleared so that samples left by an earlier call cannot be taken for output of this one.
    std::memset(out64.data(), 0, sizeof(double) * kMaxFrames);
    std::memset(out32.data(), 0, sizeof(float) * kMaxFrames);
    const vst3::tresult result = processor->process(data);
    // A refused call promises nothing about the output, so only successful ones are checked.
    if (result != vst3::kResultOk) return;
    for (vst3::int32 i = 0; i < frames; ++i) {
      const double y =
          wide ? out64[static_cast<std::size_t>(i)] : out32[static_cast<std::size_t>(i)];
      if (!std::isfinite(y)) fail("output", y);
    }
  }

  void run(Reader& r) {
    const auto op = r.take<std::uint8_t>();
    // The remainder names the operation, which leaves the high bit free as an argument: 14 and 140
    // both select case 0, but 140 has 0x80 set and passes a null context. Audio has two cases and
    // so comes up twice as often.
    switch (op % 14) {
      case 0:
        component->initialize((op & 0x80) ? nullptr : context->unknown());
        break;
      case 1:
        component->terminate();
        break;
      case 2: {
        const auto sizes = r.take<std::uint8_t>();
        // Braced initialisers are evaluated left to right, so the bytes are read in a fixed order.
        // With bits 1 and 2 both set the sample size is a raw 32-bit value; otherwise bit 1 picks
        // 64 or 32 bits. The block size is at most 8192.
        vst3::ProcessSetup setup{sizes & 1 ? vst3::kOffline : vst3::kRealtime,
                                 (sizes & 6) == 6 ? r.take<vst3::int32>()
                                                  : (sizes & 2 ? vst3::kSample64 : vst3::kSample32),
                                 static_cast<vst3::int32>(r.take<std::uint16_t>() % 8193), 0.0};
        setup.sampleRate = pick_rate(r);
        processor->setupProcessing(setup);
        break;
      }
      case 3:
        component->setActive(r.take<std::uint8_t>() & 1);
        break;
      case 4:
        processor->setProcessing(r.take<std::uint8_t>() & 1);
        break;
      case 5:
      case 6:
        process(r);
        break;
      case 7: {
        const auto counts = r.take<std::uint8_t>();
        // Two bits each give 0 to 3 buses, which the three-element arrays can just hold. Only the
        // first arrangement on each side comes from the input.
        const vst3::int32 ins = counts & 3, outs = (counts >> 2) & 3;
        vst3::SpeakerArrangement in[3] = {r.take<vst3::SpeakerArrangement>(),
                                          vst3::arrangement::kMono, vst3::arrangement::kMono};
        vst3::SpeakerArrangement out[3] = {r.take<vst3::SpeakerArrangement>(),
                                           vst3::arrangement::kMono, vst3::arrangement::kMono};
        if (counts & 0x10) in[0] = vst3::arrangement::kMono;
        if (counts & 0x20) out[0] = vst3::speaker::kSpeakerL;
        processor->setBusArrangements((counts & 0x40) ? nullptr : in, ins,
                                      (counts & 0x80) ? nullptr : out, outs);
        break;
      }
      case 8: {
        const auto how = r.take<std::uint8_t>();
        component->activateBus(how & 1 ? vst3::kEvent : vst3::kAudio,
                               how & 2 ? vst3::kOutput : vst3::kInput, (how >> 2) & 3, how >> 7);
        break;
      }
      case 9: {
        const auto how = r.take<std::uint8_t>();
        StreamOptions options;
        options.max_read = how & 7;
        options.fail_reads = (how & 8) != 0;
        // The length byte is read before the record, which is therefore at most 255 bytes and
        // shorter if the input ends.
        auto stream = make_host_object<MemoryStream>(r.bytes(r.take<std::uint8_t>()), options);
        if (how & 16)
          controller->setState(stream.get());
        else
          component->setState(stream.get());
        break;
      }
      case 10: {
        const auto how = r.take<std::uint8_t>();
        auto stream = make_host_object<MemoryStream>(StreamOptions{.fail_writes = (how & 1) != 0});
        if (how & 2)
          controller->getState(stream.get());
        else
          component->getState(stream.get());
        break;
      }
      case 11: {
        const vst3::ParamID id = kIds[r.take<std::uint8_t>() % std::size(kIds)];
        const double value = r.take<double>();
        controller->setParamNormalized(id, value);
        vst3::String128 text{};
        // Text the plug-in produced itself is fed back to its parser; the result is not compared.
        if (controller->getParamStringByValue(id, value, text) == vst3::kResultOk) {
          vst3::ParamValue back = 0;
          controller->getParamValueByString(id, text, back);
        }
        controller->normalizedParamToPlain(id, value);
        controller->plainParamToNormalized(id, value);
        break;
      }
      case 12: {
        vst3::String128 text{};
        // At most 127 units are copied, so the last of the 128 stays zero and the text is always
        // terminated.
        const auto units = r.bytes(2 * (r.take<std::uint8_t>() % 128));
        if (!units.empty()) std::memcpy(text, units.data(), units.size());
        vst3::ParamValue value = 0;
        controller->getParamValueByString(kIds[r.take<std::uint8_t>() % std::size(kIds)], text,
                                          value);
        break;
      }
      case 13: {
        const auto how = r.take<std::uint8_t>();
        // Signed, so negative indices are tried as well as ones past the end.
        const auto index = static_cast<vst3::int32>(r.take<std::int8_t>());
        vst3::BusInfo bus{};
        component->getBusInfo(how & 1 ? vst3::kEvent : vst3::kAudio,
                              how & 2 ? vst3::kOutput : vst3::kInput, index, bus);
        vst3::SpeakerArrangement arrangement = 0;
        processor->getBusArrangement(how & 2 ? vst3::kOutput : vst3::kInput, index, arrangement);
        vst3::ParameterInfo info{};
        controller->getParameterInfo(index, info);
        break;
      }
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once, on the first input, because loading the module each time would be slow; reset
  // gives each input its fresh start.
  static Host host;
  host.reset();
  Reader reader(data, size);
  // The limit of 64 operations bounds the time one long input can take.
  for (int ops = 0; !reader.done() && ops < 64; ++ops) {
    host.run(reader);
    host.check_parameters();
  }
  return 0;
}
