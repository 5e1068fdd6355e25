// The stereo variant through the binary interface of its built module, beside
// the mono module: its identity, buses and parameters, linked detection held
// bit for bit against the mono plug-in, the side-chain, the gain-reduction
// meter, its saved record, and hosts that switch or mangle the side-chain bus.
#include "ModuleFixture.h"
#include "filters/GainColoredCompressorFilter.h"
#include "plugin/CompressorGraph.h"
#include "plugin/StereoStateRecord.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

using namespace OvrinTest;
using Ovrin::hosting::HostedPlugin;

namespace {
// An id, not a position: the parameter with id 10 stands at index 12 of the module's list, after
// the twelve it shares with the mono plug-in.
constexpr vst3::ParamID kSidechainId = 10;
constexpr vst3::ParamID kGainReductionId = 0x6F757430;  // "out0"
constexpr vst3::ParamID kThresholdId = 3;

// Settings that compress the test signal hard, as normalised host values.
struct Change {
  vst3::ParamID id;
  double normalized;
};
// Covers ids 0 to 9 once each. Mono and stereo instances both get these values from started(),
// which is what makes their outputs comparable bit for bit.
const Change kChanges[] = {{0, 0.2}, {1, 0.1}, {2, 0.6}, {3, 0.55}, {4, 0.3},
                           {5, 0.7}, {6, 0.8}, {7, 0.4}, {8, 0.1},  {9, 0.85}};

// Both planes must have the same length: render() takes the frame count from the left one and
// reads the right one at the same offsets.
template <typename Sample>
struct Planes {
  std::vector<Sample> left, right;
};

template <typename Sample>
std::vector<Sample> as(const std::vector<double>& x) {
  return std::vector<Sample>(x.begin(), x.end());
}

vst3::int32 sample_size_of(std::size_t bytes) {
  return bytes == sizeof(double) ? vst3::kSample64 : vst3::kSample32;
}

// An instance of `module`, offline (every render the same), with the changes
// and "Sidechain" as given; the side-chain bus as asked.
std::unique_ptr<HostedPlugin> started(Ovrin::hosting::Module& module, vst3::int32 sample_size,
                                      bool external = false, vst3::int32 aux_channels = 0,
                                      bool aux_active = false) {
  // The order matters: the set-up comes first, then the bus switch, then the parameters, which are
  // flushed before any audio so that the first rendered frame already runs with them.
  auto p = make_instance(module);
  Ovrin::hosting::ProcessConfig config{48000, 512, sample_size, vst3::kOffline};
  config.aux_input_channels = aux_channels;
  p->start(config);
  // The bus state and the "Sidechain" parameter are set apart from each other, so a test can have
  // an active bus while the parameter still says "Internal".
  if (aux_active) {
    EXPECT_EQ(p->activate_bus(vst3::kInput, 1, true), vst3::kResultOk);
  }
  for (const Change& c : kChanges) p->input_changes().add(c.id, 0, c.normalized);
  if (external) p->input_changes().add(kSidechainId, 0, 1.0);
  EXPECT_EQ(p->flush_parameters(), vst3::kResultOk);
  return p;
}

// `in` through a stereo instance in blocks cycling through `blocks`; the
// side-chain's planes (one or two) when given.
template <typename Sample>
Planes<Sample> render(HostedPlugin& p, const Planes<Sample>& in, const std::vector<int>& blocks,
                      const std::vector<const std::vector<Sample>*>& sidechain = {}) {
  // The side-chain planes must be at least as long as the main ones, since they are read at the
  // same offset with no check of their own.
  Planes<Sample> out{std::vector<Sample>(in.left.size()), std::vector<Sample>(in.left.size())};
  std::size_t at = 0;
  // A size of 0 sends an empty block and moves on to the next size, so the list needs at least one
  // size above 0 or the loop never ends. With 12000 frames and {512, 33, 0, 200}, 16 rounds of 745
  // give 11920, and the last block is cut from 512 to 80.
  for (std::size_t b = 0; at < in.left.size(); ++b) {
    const auto frames = static_cast<vst3::int32>(std::min<std::size_t>(
        static_cast<std::size_t>(blocks[b % blocks.size()]), in.left.size() - at));
    const Sample* ins[] = {in.left.data() + at, in.right.data() + at};
    Sample* outs[] = {out.left.data() + at, out.right.data() + at};
    // Stays empty when no side-chain is given, so the call then carries no side-chain channels.
    std::vector<const Sample*> aux;
    for (const auto* plane : sidechain) aux.push_back(plane->data() + at);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. It also lets the threaded test below reach its join after a failure.
    EXPECT_EQ(p.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs), frames,
                        std::span<const Sample* const>(aux)),
              vst3::kResultOk);
    at += static_cast<std::size_t>(frames);
  }
  return out;
}

// Different lengths can never count as equal: sizes 3 and 5 start the count at 8, and the common
// part is compared on top. A NaN differs from itself, so it counts as a mismatch even when both
// sides hold one.
std::size_t mismatches(const auto& a, const auto& b) {
  std::size_t n = a.size() == b.size() ? 0 : a.size() + b.size();
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
  return n;
}

// Narrows each 16-bit unit to one char, which holds for ASCII names such as "Sidechain". The bound
// of 128 covers a name that fills the array without a terminating zero.
std::string utf8(const vst3::String128 text) {
  std::string out;
  for (int i = 0; i < 128 && text[i] != 0; ++i) out += static_cast<char>(text[i]);
  return out;
}

// Runs one signal through the mono module and through both stereo channels with the same settings
// and block sizes. Linked detection must then arrive at the mono gain exactly, so the comparison
// has no tolerance.
template <typename Sample>
void equal_channels_give_the_mono_output() {
  const auto signal = as<Sample>(test_signal(20000));
  // One round is 1146 frames, so 20000 frames leave 518 after 17 rounds: blocks of 512, 1, 0 and
  // finally 5, cut from 77.
  const std::vector<int> blocks{512, 1, 0, 77, 256, 300};
  auto mono = started(compressor_module(), sample_size_of(sizeof(Sample)));
  const std::vector<Sample> expected = render_in_blocks(*mono, signal, blocks);
  auto stereo = started(stereo_module(), sample_size_of(sizeof(Sample)));
  const Planes<Sample> out = render(*stereo, Planes<Sample>{signal, signal}, blocks);
  EXPECT_EQ(mismatches(out.left, expected), 0u);
  EXPECT_EQ(mismatches(out.right, expected), 0u);
}

// Renders once with internal detection and once keyed from a side-chain that holds the same
// samples; the two must agree bit for bit. It does so first with a two-channel side-chain, then
// with a single channel.
template <typename Sample>
void sidechain_with_the_main_signal_equals_internal_detection() {
  const vst3::int32 size = sample_size_of(sizeof(Sample));
  // The two channels differ, so that a side-chain read from one of them alone can show up as a
  // different gain.
  const auto left = as<Sample>(test_signal(12000, 3));
  const auto right = as<Sample>(test_signal(12000, 4));
  const std::vector<int> blocks{512, 33, 0, 200};
  // A stereo side-chain carrying the main input, and a mono one carrying
  // the signal of both channels.
  auto internal = started(stereo_module(), size);
  const Planes<Sample> expected = render(*internal, Planes<Sample>{left, right}, blocks);
  auto keyed = started(stereo_module(), size, true, 2, true);
  const Planes<Sample> out = render(*keyed, Planes<Sample>{left, right}, blocks, {&left, &right});
  EXPECT_EQ(mismatches(out.left, expected.left), 0u);
  EXPECT_EQ(mismatches(out.right, expected.right), 0u);

  // One side-chain channel can stand for both main channels just when these are equal, so this
  // half feeds the left signal to both and needs an internal render of its own.
  auto internal_same = started(stereo_module(), size);
  const Planes<Sample> same = render(*internal_same, Planes<Sample>{left, left}, blocks);
  auto mono_keyed = started(stereo_module(), size, true, 1, true);
  const Planes<Sample> mono_out = render(*mono_keyed, Planes<Sample>{left, left}, blocks, {&left});
  EXPECT_EQ(mismatches(mono_out.left, same.left), 0u);
  EXPECT_EQ(mismatches(mono_out.right, same.right), 0u);
}

// The record a module saves.
std::vector<std::uint8_t> saved_record(HostedPlugin& p) {
  // A failed save is recorded as a test failure but the bytes are still returned, so callers that
  // index into the record check its size first.
  std::vector<std::uint8_t> record;
  EXPECT_EQ(p.get_controller_state(record), vst3::kResultOk);
  return record;
}
}  // namespace

TEST(StereoModule, OwnIdentityStereoBusesInactiveSidechainAndTheMeterParameter) {
  const auto& mono_class = compressor_module().classes().at(0);
  ASSERT_EQ(stereo_module().classes().size(), 1u);
  const auto& info = stereo_module().classes().at(0);
  EXPECT_EQ(info.name, "Ovrin Colored Compressor Stereo");
  // Hosts tell classes apart by this id, so sharing it with the mono class would make the two
  // plug-ins stand for the same one.
  EXPECT_NE(std::memcmp(&info.cid, &mono_class.cid, sizeof info.cid), 0);
  EXPECT_EQ(info.vendor, mono_class.vendor);
  EXPECT_EQ(info.sub_categories, mono_class.sub_categories);

  auto p = make_instance(stereo_module());
  const auto inputs = p->buses(vst3::kAudio, vst3::kInput);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].channelCount, 2);
  EXPECT_EQ(inputs[0].busType, vst3::kMain);
  EXPECT_NE(inputs[0].flags & vst3::BusInfo::kDefaultActive, 0u);
  EXPECT_EQ(utf8(inputs[1].name), "Sidechain");
  EXPECT_EQ(inputs[1].channelCount, 2);
  EXPECT_EQ(inputs[1].busType, vst3::kAux);
  // The side-chain starts inactive, which is why started() has to activate the bus itself for the
  // tests that key from it.
  EXPECT_EQ(inputs[1].flags & vst3::BusInfo::kDefaultActive, 0u);
  const auto outputs = p->buses(vst3::kAudio, vst3::kOutput);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].channelCount, 2);

  // The mono plug-in's twelve, then "Sidechain" and the read-only meter.
  const auto list = p->parameters();
  // Asserted before indexing: the checks below read positions 12 and 13.
  ASSERT_EQ(list.size(), 14u);
  EXPECT_EQ(list[12].id, kSidechainId);
  EXPECT_EQ(list[12].title, "Sidechain");
  // One step means two values, so normalised 0.0 and 1.0 are the whole range and map to the two
  // texts below.
  EXPECT_EQ(list[12].step_count, 1);
  EXPECT_EQ(list[12].flags, vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsList);
  EXPECT_EQ(list[12].default_normalized, 0.0);
  EXPECT_EQ(p->value_text(kSidechainId, 0.0), "Internal");
  EXPECT_EQ(p->value_text(kSidechainId, 1.0), "External");
  EXPECT_EQ(p->value_from_text(kSidechainId, "External"), 1.0);
  EXPECT_EQ(list[13].id, kGainReductionId);
  EXPECT_EQ(list[13].title, "Gain Reduction");
  EXPECT_EQ(list[13].units, "dB");
  // Compared as a whole, not as a bit, so the meter must not be marked as automatable either.
  EXPECT_EQ(list[13].flags, vst3::ParameterInfo::kIsReadOnly);
  EXPECT_NE(p->set_normalized(kGainReductionId, 0.5), vst3::kResultOk);
  // The mono plug-in's list stays as released: no meter parameter.
  EXPECT_EQ(make_instance()->parameters().size(), 12u);
}

TEST(StereoModule, StereoMainBusesWithAStereoOrMonoSidechainOnly) {
  using namespace vst3::arrangement;
  struct Case {
    std::vector<vst3::SpeakerArrangement> in, out;
    vst3::tresult answer;
  };
  // The second input is the side-chain. Cases vary the channel layout of one bus or the number of
  // buses, and a refusal has to hold for the request as a whole.
  const Case cases[] = {
      {{kStereo, kStereo}, {kStereo}, vst3::kResultOk},
      {{kStereo, kMono}, {kStereo}, vst3::kResultOk},
      {{kStereo}, {kStereo}, vst3::kResultFalse},  // no side-chain arrangement
      {{kMono, kMono}, {kMono}, vst3::kResultFalse},
      {{kMono, kStereo}, {kStereo}, vst3::kResultFalse},
      {{kStereo, kStereo}, {kMono}, vst3::kResultFalse},
      {{kStereo, kEmpty}, {kStereo}, vst3::kResultFalse},
      {{kStereo, kStereo | vst3::speaker::kSpeakerC}, {kStereo}, vst3::kResultFalse},
      {{kStereo, kStereo, kStereo}, {kStereo}, vst3::kResultFalse},
      {{kStereo, kStereo}, {kStereo, kStereo}, vst3::kResultFalse},
  };
  for (const Case& c : cases) {
    // A new instance for each case, so an accepted mono side-chain cannot carry over into the next
    // one.
    auto p = make_instance(stereo_module());
    // The call takes pointers to non-const arrangements, so it gets copies and the case keeps its
    // values for the check below.
    auto in = c.in;
    auto out = c.out;
    SCOPED_TRACE(testing::Message() << in.size() << " inputs, first " << in[0]);
    EXPECT_EQ(p->processor()->setBusArrangements(in.data(), static_cast<vst3::int32>(in.size()),
                                                 out.data(), static_cast<vst3::int32>(out.size())),
              c.answer);
    // Zero is not a stereo arrangement, so a bus query that writes nothing fails the checks on
    // these values.
    vst3::SpeakerArrangement main = 0, side = 0, output = 0;
    p->processor()->getBusArrangement(vst3::kInput, 0, main);
    p->processor()->getBusArrangement(vst3::kInput, 1, side);
    p->processor()->getBusArrangement(vst3::kOutput, 0, output);
    EXPECT_EQ(main, kStereo);
    EXPECT_EQ(output, kStereo);
    // An accepted request is read back as asked, kMono in the second case, and a refused one
    // leaves the initial stereo. in[1] is read just for accepted cases, which have two inputs; the
    // case with one input never gets there.
    EXPECT_EQ(side, c.answer == vst3::kResultOk ? c.in[1] : kStereo);
  }
}

TEST(StereoModule, EqualChannelsGiveTheMonoOutputBitForBitIn32And64Bits) {
  equal_channels_give_the_mono_output<float>();
  equal_channels_give_the_mono_output<double>();
}

TEST(StereoModule, ASidechainCarryingTheMainSignalEqualsInternalDetectionIn32And64Bits) {
  sidechain_with_the_main_signal_equals_internal_detection<float>();
  sidechain_with_the_main_signal_equals_internal_detection<double>();
}

TEST(StereoModule, ALoudLeftAndASilentRightGetTheSameGain) {
  const auto loud = test_signal(9600, 5);
  // Silent, then a faint tone far below the threshold, where only the left
  // channel can be driving the gain.
  std::vector<double> quiet(loud.size(), 0.0);
  // The tone starts at frame 4800 of 9600. Before that the right channel is exactly zero, which
  // the loop below uses to tell the two halves apart.
  for (std::size_t i = quiet.size() / 2; i < quiet.size(); ++i)
    quiet[i] = 1e-4 * std::sin(0.03 * static_cast<double>(i));
  auto p = started(stereo_module(), vst3::kSample64);
  // Dry/Wet fully wet and no makeup, so each output is its input times the gain.
  p->input_changes().add(8, 0, 0.0);
  // Replaces the 0.1 and 0.85 that started() sent for ids 8 and 9. The flush puts both in place
  // before the first frame.
  p->input_changes().add(9, 0, 1.0);
  ASSERT_EQ(p->flush_parameters(), vst3::kResultOk);
  const Planes<double> out = render(*p, Planes<double>{loud, quiet}, {256});
  double smallest_gain = 1;
  for (std::size_t i = 0; i < loud.size(); ++i) {
    // Zero times any finite gain is zero, so the output must be exactly that. The gain cannot be
    // found by dividing here, hence the early continue.
    if (quiet[i] == 0) {
      ASSERT_EQ(out.right[i], 0.0) << i;
      continue;
    }
    // Skips frames where the left input is close to zero, where its quotient is a poor measure of
    // the gain.
    if (std::abs(loud[i]) < 1e-3) continue;
    const double gain_left = out.left[i] / loud[i];
    const double gain_right = out.right[i] / quiet[i];
    // The tolerance scales with the gain and leaves room for rounding in the products and
    // quotients: at a gain of 0.5 the two may differ by 5e-13.
    ASSERT_NEAR(gain_right, gain_left, 1e-12 * std::abs(gain_left)) << i;
    smallest_gain = std::min(smallest_gain, gain_left);
  }
  // Without this check the test would also pass with a gain of 1 throughout, where equal gains say
  // nothing about linking.
  EXPECT_LT(smallest_gain, 0.9);  // the left channel was compressed
}

TEST(StereoModule, TheExternalSidechainAloneDecidesTheGainOfASteadySignal) {
  constexpr std::size_t kFrames = 9600;
  std::vector<double> steady(kFrames), loud(kFrames), silent(kFrames, 0.0);
  for (std::size_t i = 0; i < kFrames; ++i) {
    steady[i] = 0.01 * std::sin(0.05 * static_cast<double>(i));  // far below the threshold
    loud[i] = 0.9 * std::sin(0.013 * static_cast<double>(i));
  }
  struct Case {
    bool external;
    const std::vector<double>* key;
    bool compressed;
  };
  // The main signal is the same in all three cases, so a change in level can come from the key
  // alone. The third case has the loud key on an active bus and differs from the first just in the
  // parameter.
  const Case cases[] = {
      {true, &loud, true},
      {true, &silent, false},
      {false, &loud, false},  // "Internal": an active side-chain is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "external " << c.external << ", loud key " << (c.key == &loud));
    auto p = started(stereo_module(), vst3::kSample64, c.external, 2, true);
    p->input_changes().add(8, 0, 0.0);
    p->input_changes().add(9, 0, 1.0);
    ASSERT_EQ(p->flush_parameters(), vst3::kResultOk);
    const Planes<double> out = render(*p, Planes<double>{steady, steady}, {480}, {c.key, c.key});
    // The second half, past the envelope's rise.
    double in_energy = 0, out_energy = 0;
    for (std::size_t i = kFrames / 2; i < kFrames; ++i) {
      in_energy += steady[i] * steady[i];
      out_energy += out.left[i] * out.left[i];
      // Both channels carry the same input and share one gain, so they must be equal to the last
      // bit.
      ASSERT_EQ(out.left[i], out.right[i]);
    }
    // A ratio of energies, so the factor is 10: half the amplitude gives a ratio of 0.25, or about
    // -6.02 dB, which just meets the limit of -6 below. The uncompressed cases may move by 0.01 dB
    // at most.
    const double change_db = 10 * std::log10(out_energy / in_energy);
    if (c.compressed)
      EXPECT_LT(change_db, -6);
    else
      EXPECT_NEAR(change_db, 0, 0.01);
  }
}

TEST(StereoModule, TheMeterReportsTheStaticCurvesReductionOfASteadySineEveryBlock) {
  auto p = started(stereo_module(), vst3::kSample64);
  // A long power memory and envelope, so that the detector holds the sine's
  // mean square with no ripple worth a hundredth of a dB.
  p->input_changes().add(0, 0, 1.0);
  p->input_changes().add(1, 0, 0.5);
  p->input_changes().add(2, 0, 0.5);
  ASSERT_EQ(p->flush_parameters(), vst3::kResultOk);
  constexpr double kAmplitude = 0.5;
  std::vector<double> sine(512);
  Planes<double> out{std::vector<double>(512), std::vector<double>(512)};
  // Lies outside the normalised range of 0 to 1, so a value that was never written stands out.
  // After the loop it holds the point from the last block.
  vst3::ParamValue reported = -1;
  // 100 blocks of 512 frames last about 1.07 s at 48 kHz, which gives the slow detector time to
  // settle before the meter is compared.
  for (int block = 0; block < 100; ++block) {
    // The phase runs on from block to block. A period is 48 frames, so 512 frames hold 10 and two
    // thirds periods, and restarting at 0 would put a jump at each block edge.
    for (std::size_t i = 0; i < sine.size(); ++i)
      sine[i] = kAmplitude * std::sin(2 * std::numbers::pi * 1000 *
                                      static_cast<double>(block * 512 + i) / 48000);
    const double* ins[] = {sine.data(), sine.data()};
    double* outs[] = {out.left.data(), out.right.data()};
    ASSERT_EQ(p->process(std::span<const double* const>(ins), std::span<double* const>(outs), 512),
              vst3::kResultOk);
    // One point per block, at its start.
    auto& changes = p->output_changes();
    // Exactly one parameter may report, and it has to do so in each block, even once the reading
    // has settled.
    ASSERT_EQ(changes.getParameterCount(), 1);
    vst3::IParamValueQueue* queue = changes.getParameterData(0);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->getParameterId(), kGainReductionId);
    ASSERT_EQ(queue->getPointCount(), 1);
    // Starts at -1 so that the 0 checked below must have been written by the queue.
    vst3::int32 offset = -1;
    queue->getPoint(0, offset, reported);
    EXPECT_EQ(offset, 0);
  }
  EXPECT_EQ(p->normalized(kGainReductionId), reported);
  const double meter_db = p->to_plain(kGainReductionId, reported);

  // Bypassed, nothing is taken away: the meter reads 0 from the next block on.
  p->input_changes().add(kBypassId, 0, 1.0);
  const double* ins[] = {sine.data(), sine.data()};
  double* outs[] = {out.left.data(), out.right.data()};
  ASSERT_EQ(p->process(std::span<const double* const>(ins), std::span<double* const>(outs), 512),
            vst3::kResultOk);
  EXPECT_EQ(p->normalized(kGainReductionId), 0.0);

  // The curve at the sine's mean square, with the settings the module holds.
  Ovrin::CompressorGraph reference;
  // The loop starts at 3, so the first three settings keep the values given here although the
  // module's differ. What is read from the reference is its static curve.
  reference.set_rate(48000, 10, 10, 10);
  for (std::int32_t i = 3; i < Ovrin::kParameterCount; ++i)
    reference.apply(i, p->to_plain(static_cast<vst3::ParamID>(i), p->normalized(i)), 48000);
  // The settings above change the curve, so its table has to be ready before compute_gain is
  // called.
  reference.gain_compressor_filter.make_table_ready();
  // The threshold is a power, hence the division by 10: -20 dB would give 0.01.
  const double threshold =
      std::pow(10.0, p->to_plain(kThresholdId, p->normalized(kThresholdId)) / 10);
  // A sine's mean square is half its squared amplitude, here 0.125. The curve takes it relative to
  // the threshold, so a threshold of 0.01 would give 12.5.
  const double gain =
      reference.gain_compressor_filter.compute_gain(kAmplitude * kAmplitude / 2 / threshold);
  // The gain applies to amplitudes, hence the factor 20, and the sign makes a reduction positive:
  // a gain of 0.5 reads as about 6.02 dB.
  const double expected_db = -20 * std::log10(gain);
  EXPECT_GT(expected_db, 3);  // a real reduction, not a meter left at zero
  EXPECT_NEAR(meter_db, expected_db, 0.1);
}

TEST(StereoModule, ItsOwnTaggedRecordAndTheMonoRecordAreTaken) {
  // Its own record: tag, version, eleven values, flag; read back as written.
  auto source = started(stereo_module(), vst3::kSample64, true);
  const auto record = saved_record(*source);
  ASSERT_EQ(record.size(), Ovrin::kStereoRecordSize);
  EXPECT_TRUE(
      std::equal(Ovrin::kStereoRecordTag.begin(), Ovrin::kStereoRecordTag.end(), record.begin()));
  // A new instance holds "Internal", so the 1.0 checked below can come from the loaded record
  // alone.
  auto copy = make_instance(stereo_module());
  EXPECT_EQ(copy->set_controller_state(record), vst3::kResultOk);
  // Saving again and comparing bytes covers the whole record, not just the values that can be read
  // as parameters.
  EXPECT_EQ(saved_record(*copy), record);
  EXPECT_EQ(copy->normalized(kSidechainId), 1.0);

  // The mono plug-in's record moves its ten values over; "Sidechain" stays.
  auto mono = started(compressor_module(), vst3::kSample64);
  const auto mono_record = saved_record(*mono);
  ASSERT_EQ(mono_record.size(), Ovrin::kMonoRecordSize);
  EXPECT_EQ(copy->set_controller_state(mono_record), vst3::kResultOk);
  for (vst3::ParamID id = 0; id < 10; ++id) EXPECT_EQ(copy->normalized(id), mono->normalized(id));
  EXPECT_EQ(copy->normalized(kSidechainId), 1.0);

  // Bad records: the mono plug-in's answers, and nothing changes when refused.
  auto unknown_version = record;
  // Changes a byte of the version and leaves the length, tag and values alone, so the version is
  // the one reason to refuse it.
  unknown_version[8] = 2;
  const std::vector<std::uint8_t> cut_mono(mono_record.begin(), mono_record.begin() + 40);
  const std::vector<std::uint8_t> cut_stereo(record.begin(), record.begin() + 50);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    vst3::tresult answer;
  };
  const Case cases[] = {
      {"empty", {}, vst3::kResultFalse},
      {"cut mono record", cut_mono, vst3::kResultFalse},
      {"cut stereo record", cut_stereo, vst3::kResultFalse},
      {"unknown version", unknown_version, vst3::kResultFalse},
  };
  auto mono_target = make_instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case and compared as a whole record, so a load that fails halfway must
    // not leave part of its values behind.
    const auto before = saved_record(*copy);
    EXPECT_EQ(copy->set_controller_state(c.bytes), c.answer);
    EXPECT_EQ(saved_record(*copy), before);
    // The mono module gets the same bytes unless they begin like a tagged stereo record. The size
    // is tested first, so the empty case never reads bytes[0].
    if (c.bytes.size() < Ovrin::kStereoRecordTag.size() || c.bytes[0] != 'O') {
      EXPECT_EQ(mono_target->set_controller_state(c.bytes), c.answer);
    }
  }
}

// A host that switches the side-chain bus on and off from its main thread
// while the audio thread processes: with the side-chain carrying the main
// signal, every block equals internal detection, whichever way it went.
TEST(StereoConformance, TheSidechainBusSwitchedWhileProcessing) {
  const auto left = test_signal(24000, 7);
  const auto right = test_signal(24000, 8);
  auto internal = started(stereo_module(), vst3::kSample64);
  const Planes<double> expected = render(*internal, Planes<double>{left, right}, {128});
  // Starts with the bus active and "External" set. Since key and main input are the same samples,
  // each block has one right output for either bus state, and the check does not depend on how the
  // threads interleave.
  auto p = started(stereo_module(), vst3::kSample64, true, 2, true);
  std::atomic<bool> done{false};
  std::thread host([&] {
    // The first switch turns the bus off, as it starts active. Yielding gives the rendering thread
    // a chance to run between switches.
    for (bool on = false; !done.load(); on = !on) {
      p->activate_bus(vst3::kInput, 1, on);
      std::this_thread::yield();
    }
  });
  const Planes<double> out = render(*p, Planes<double>{left, right}, {128}, {&left, &right});
  // Set after the render has ended, so switching goes on through all of it. The join must come
  // before this function returns, because the thread uses p and done by reference.
  done = true;
  host.join();
  EXPECT_EQ(mismatches(out.left, expected.left), 0u);
  EXPECT_EQ(mismatches(out.right, expected.right), 0u);
}

// Hosts that announce a side-chain and then give none, or give it without
// buffers: the block is processed with internal detection.
TEST(StereoConformance, AMissingOrBrokenSidechainBusFallsBackToTheMainInput) {
  constexpr vst3::int32 kFrames = 256;
  const auto signal = test_signal(kFrames, 9);
  auto internal = started(stereo_module(), vst3::kSample64);
  const Planes<double> expected = render(*internal, Planes<double>{signal, signal}, {kFrames});

  // buses is the input count given to the module and side_channels the count written into the
  // side-chain bus. The two flags take away the whole channel table or its second pointer.
  struct Case {
    const char* what;
    vst3::int32 buses;
    vst3::int32 side_channels;
    bool null_table;
    bool null_channel;
  };
  const Case cases[] = {
      {"main bus only", 1, 2, false, false},
      {"no channel table", 2, 2, true, false},
      {"a null channel", 2, 2, false, true},
      {"fewer channels than arranged", 2, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The instance is set to "External" with an active stereo side-chain, so internal detection
    // can come just from what the block itself lacks.
    auto p = started(stereo_module(), vst3::kSample64, true, 2, true);
    std::vector<double> left = signal, right = signal, out_l(kFrames), out_r(kFrames);
    std::vector<double> junk(kFrames, 1.0);  // what a broken side-chain must not key from
    double* main[] = {left.data(), right.data()};
    // Just the second pointer can be null; the first still leads to the junk signal, so one usable
    // channel must not be enough to key from.
    double* side[] = {junk.data(), c.null_channel ? nullptr : junk.data()};
    double* outs[] = {out_l.data(), out_r.data()};
    // Both entries are filled in every case. For "main bus only" the input count is 1, so the
    // second entry lies past the end of what the module may read.
    vst3::AudioBusBuffers in_buses[2]{};
    in_buses[0].numChannels = 2;
    in_buses[0].channelBuffers64 = main;
    in_buses[1].numChannels = c.side_channels;
    in_buses[1].channelBuffers64 = c.null_table ? nullptr : side;
    vst3::AudioBusBuffers out_bus{};
    out_bus.numChannels = 2;
    out_bus.channelBuffers64 = outs;
    vst3::ProcessData data{};
    data.processMode = vst3::kOffline;
    data.symbolicSampleSize = vst3::kSample64;
    data.numSamples = kFrames;
    data.numInputs = c.buses;
    data.numOutputs = 1;
    data.inputs = in_buses;
    data.outputs = &out_bus;
    // Calls the processor directly so that the buses reach the module exactly as built above.
    ASSERT_EQ(p->processor()->process(data), vst3::kResultOk);
    // Keying from the constant 1.0 of the junk signal would give another gain than the main input
    // does, so exact equality shows which of the two drove the detector.
    EXPECT_EQ(mismatches(out_l, expected.left), 0u);
    EXPECT_EQ(mismatches(out_r, expected.right), 0u);
  }
}
