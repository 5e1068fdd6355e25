// The stereo variant's CLAP module, through the binary interface beside the
// mono one: its descriptor, ports and meter, linked detection held bit for bit
// against the mono module, the side-chain port, the meter's output events and
// the records it takes.
#include "ClapFixture.h"
#include "ModuleFixture.h"

#include <algorithm>

using namespace OvrinTest;
using Ovrin::hosting::ClapInstance;

namespace {
// Ids 0 to 9 are the settings both variants share. "Sidechain" follows them at 10, which is also
// its index in the parameter list.
constexpr clap::Id kSidechain = 10;
// An id and not an index: get_info finds the meter at index 12, while events and text conversion
// address it by this number.
constexpr clap::Id kGainReduction = 0x6F757430;  // "out0"

// Settings that compress the test signal hard, as normalised host values.
const std::pair<vst3::ParamID, double> kChanges[] = {{0, 0.2}, {1, 0.1}, {2, 0.6}, {3, 0.55},
                                                     {4, 0.3}, {5, 0.7}, {6, 0.8}, {7, 0.4},
                                                     {8, 0.1}, {9, 0.85}};

// For float, each sample is rounded once, here. Runs that are compared start from the same
// converted samples, so bit-for-bit comparison stays fair.
template <typename Sample>
std::vector<Sample> as(const std::vector<double>& x) {
  return std::vector<Sample>(x.begin(), x.end());
}

// Offline (every render the same), with the changes and "Sidechain" as given.
template <typename Sample>
std::unique_ptr<ClapInstance> started(Ovrin::hosting::ClapModule& module, bool external = false) {
  auto p = make_clap_instance({}, module);
  // 512 is the largest block announced, so the block lists given to render must not go above it.
  // The sample type alone picks the 32 or 64-bit path.
  p->start({48000, 512, sizeof(Sample) == 8 ? vst3::kSample64 : vst3::kSample32, vst3::kOffline});
  for (const auto& [id, normalized] : kChanges) p->input_changes().add(id, 0, normalized);
  if (external) p->input_changes().add(kSidechain, 0, 1.0);
  // Delivers the queued changes before any audio, so the first block already runs with them.
  // Without `external`, "Sidechain" keeps its default, Internal.
  EXPECT_EQ(p->flush_parameters(), vst3::kResultOk);
  return p;
}

// `channels` (one or two) through `p` in blocks cycling through `blocks`, the
// side-chain's planes when given; the output channels.
template <typename Sample>
std::vector<std::vector<Sample>> render(ClapInstance& p,
                                        const std::vector<std::vector<Sample>>& channels,
                                        const std::vector<int>& blocks,
                                        const std::vector<std::vector<Sample>>& sidechain = {}) {
  // The first channel sets the length for all: there has to be at least one, and the others and
  // the side-chain must be as long.
  const std::size_t frames = channels[0].size();
  std::vector<std::vector<Sample>> out(channels.size(), std::vector<Sample>(frames));
  std::size_t at = 0;
  // The block list repeats until the signal is used up, so it needs a positive entry or `at` would
  // never move. A 0 in it sends an empty block. With 20000 frames and {512, 1, 0, 77, 256, 300},
  // 17 rounds of 1146 cover 19482; then 512, 1, 0 and 5 frames follow, the 77 cut to what is left.
  for (std::size_t b = 0; at < frames; ++b) {
    const auto n = static_cast<vst3::int32>(
        std::min<std::size_t>(static_cast<std::size_t>(blocks[b % blocks.size()]), frames - at));
    // Rebuilt for each block because every plane pointer moves on with `at`. With no side-chain,
    // `aux` stays empty and the span passed has no channels.
    std::vector<const Sample*> ins, aux;
    std::vector<Sample*> outs;
    for (const auto& c : channels) ins.push_back(c.data() + at);
    for (auto& c : out) outs.push_back(c.data() + at);
    for (const auto& c : sidechain) aux.push_back(c.data() + at);
    EXPECT_EQ(p.process(std::span<const Sample* const>(ins), std::span<Sample* const>(outs), n,
                        std::span<const Sample* const>(aux)),
              vst3::kResultOk);
    at += static_cast<std::size_t>(n);
  }
  return out;
}

std::vector<std::uint8_t> saved(const ClapInstance& p) {
  Ovrin::hosting::ClapMemoryStream stream;
  EXPECT_TRUE(p.state()->save(p.plugin(), stream.output()));
  return stream.data();
}

TEST(ClapStereo, DescribesAStereoCompressorWithASidechainPortAndAReadOnlyMeter) {
  const auto& d = stereo_clap_module().plugins().at(0);
  EXPECT_EQ(d.id, "audio.velmor.ovrin-colored-compressor-stereo");
  EXPECT_EQ(d.name, "Ovrin Colored Compressor Stereo");
  for (const char* feature :
       {clap::kFeatureAudioEffect, clap::kFeatureCompressor, clap::kFeatureStereo})
    EXPECT_TRUE(d.has_feature(feature)) << feature;
  EXPECT_FALSE(d.has_feature(clap::kFeatureMono));

  auto p = make_clap_instance({}, stereo_clap_module());
  const clap::PluginAudioPorts* ports = p->audio_ports();
  ASSERT_EQ(ports->count(p->plugin(), true), 2u);
  ASSERT_EQ(ports->count(p->plugin(), false), 1u);
  struct Port {
    bool input;
    std::uint32_t index;
    const char* name;
    std::uint32_t id, flags;
    // The id of the port on the other side that may share its buffer for in-place processing. The
    // main input and output name each other by id 0; the side-chain has no partner.
    clap::Id pair;
  };
  constexpr std::uint32_t kMain = clap::kAudioPortIsMain | clap::kAudioPortSupports64Bits;
  for (const Port& want :
       {Port{true, 0, "Input", 0, kMain, 0}, Port{false, 0, "Output", 0, kMain, 0},
        Port{true, 1, "Sidechain", 1, clap::kAudioPortSupports64Bits, clap::kInvalidId}}) {
    SCOPED_TRACE(want.name);
    clap::AudioPortInfo info{};
    ASSERT_TRUE(ports->get(p->plugin(), want.index, want.input, &info));
    EXPECT_STREQ(info.name, want.name);
    EXPECT_EQ(info.id, want.id);
    EXPECT_EQ(info.flags, want.flags);
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, clap::kPortStereo);
    EXPECT_EQ(info.in_place_pair, want.pair);
  }
  clap::AudioPortInfo info{};
  // The first index past the end on each side: inputs are 0 and 1, and the only output is 0.
  EXPECT_FALSE(ports->get(p->plugin(), 2, true, &info));
  EXPECT_FALSE(ports->get(p->plugin(), 1, false, &info));

  // The plug-in's eleven (Sidechain a list of two), Bypass, then the meter:
  // read-only, in dB.
  const clap::PluginParams* params = p->params();
  ASSERT_EQ(params->count(p->plugin()), 13u);
  clap::ParamInfo sidechain{};
  // get_info takes an index and the text functions take an id; `kSidechain` serves for both
  // because the two are equal here.
  ASSERT_TRUE(params->get_info(p->plugin(), kSidechain, &sidechain));
  EXPECT_STREQ(sidechain.name, "Sidechain");
  EXPECT_EQ(sidechain.flags,
            clap::kParamIsAutomatable | clap::kParamIsStepped | clap::kParamIsEnum);
  EXPECT_EQ(sidechain.max_value, 1.0);
  for (const auto& [value, name] : {std::pair{0.0, "Internal"}, std::pair{1.0, "External"}}) {
    char shown[64];
    ASSERT_TRUE(params->value_to_text(p->plugin(), kSidechain, value, shown, sizeof shown));
    EXPECT_STREQ(shown, name);
    // Starts outside the range, so a conversion that reports success without writing a value
    // cannot pass.
    double back = -1;
    ASSERT_TRUE(params->text_to_value(p->plugin(), kSidechain, name, &back));
    EXPECT_EQ(back, value);
  }
  clap::ParamInfo meter{};
  ASSERT_TRUE(params->get_info(p->plugin(), 12, &meter));
  EXPECT_EQ(meter.id, kGainReduction);
  EXPECT_STREQ(meter.name, "Gain Reduction");
  EXPECT_EQ(meter.flags, clap::kParamIsReadonly);
  EXPECT_EQ(meter.min_value, 0.0);
  EXPECT_GT(meter.max_value, 0.0);
  char text[64];
  ASSERT_TRUE(params->value_to_text(p->plugin(), kGainReduction, 6.25, text, sizeof text));
  // 6.25 is exact in binary and lies halfway between two tenths; the tie goes to the even digit,
  // giving 6.2. Reading the text back therefore yields 6.2 and not 6.25.
  EXPECT_STREQ(text, "6.2 dB");
  double parsed = -1;
  ASSERT_TRUE(params->text_to_value(p->plugin(), kGainReduction, text, &parsed));
  EXPECT_DOUBLE_EQ(parsed, 6.2);
  EXPECT_FALSE(params->text_to_value(p->plugin(), kGainReduction, "loud", &parsed));
  // A host's value for it changes nothing.
  p->events_in().push(param_event(kGainReduction, 10.0).header);
  // The flush itself succeeds although the event is for a read-only parameter; the meter still
  // reads 0 because no audio has run.
  EXPECT_TRUE(p->flush_raw());
  EXPECT_EQ(value_of(*p, kGainReduction), 0.0);
}

template <typename Sample>
void equal_channels_give_the_mono_output() {
  const auto signal = as<Sample>(test_signal(20000));
  const std::vector<int> blocks{512, 1, 0, 77, 256, 300};
  auto mono = started<Sample>(clap_module());
  const auto expected = render<Sample>(*mono, {signal}, blocks);
  auto stereo = started<Sample>(stereo_clap_module());
  const auto out = render<Sample>(*stereo, {signal, signal}, blocks);
  // Comparing the vectors demands equality in each sample with no tolerance, and a NaN would fail
  // since it does not equal itself. Both outputs are held to the one mono channel, so neither side
  // may drift from the other.
  EXPECT_TRUE(out[0] == expected[0]);
  EXPECT_TRUE(out[1] == expected[0]);
}

TEST(ClapStereo, EqualChannelsGiveTheMonoModulesOutputBitForBit) {
  equal_channels_give_the_mono_output<float>();
  equal_channels_give_the_mono_output<double>();
}

// A stereo side-chain carrying the main input, and a mono one carrying the
// signal of both channels, detect as the main input does; the same side-chain
// with "Sidechain" on Internal is not listened to, and a loud one compresses.
template <typename Sample>
void sidechain_with_the_main_signal_equals_internal_detection() {
  const auto left = as<Sample>(test_signal(12000, 3));
  const auto right = as<Sample>(test_signal(12000, 4));
  const std::vector<int> blocks{512, 33, 0, 200};
  auto internal = started<Sample>(stereo_clap_module());
  const auto expected = render<Sample>(*internal, {left, right}, blocks);
  // Every render gets a new instance, because the compressor's state after one signal would carry
  // into the next and spoil an exact comparison.
  auto keyed = started<Sample>(stereo_clap_module(), true);
  EXPECT_TRUE(render<Sample>(*keyed, {left, right}, blocks, {left, right}) == expected);

  auto internal_same = started<Sample>(stereo_clap_module());
  const auto same = render<Sample>(*internal_same, {left, left}, blocks);
  auto mono_keyed = started<Sample>(stereo_clap_module(), true);
  // One side-chain channel against two main channels: with left on both sides, a single plane of
  // left has to give the same detection as the pair.
  EXPECT_TRUE(render<Sample>(*mono_keyed, {left, left}, blocks, {left}) == same);

  // A constant 0.9 on both channels, unlike the main signal. The same planes are sent twice below:
  // on Internal the output must not change, and on External it must, which proves that the port is
  // heard at all.
  const std::vector<Sample> loud(left.size(), static_cast<Sample>(0.9));
  auto ignored = started<Sample>(stereo_clap_module());
  EXPECT_TRUE(render<Sample>(*ignored, {left, right}, blocks, {loud, loud}) == expected);
  auto pumped = started<Sample>(stereo_clap_module(), true);
  EXPECT_FALSE(render<Sample>(*pumped, {left, right}, blocks, {loud, loud}) == expected);
}

TEST(ClapStereo, SidechainCarryingTheMainSignalEqualsInternalDetection) {
  sidechain_with_the_main_signal_equals_internal_detection<float>();
  sidechain_with_the_main_signal_equals_internal_detection<double>();
}

// Every block with frames ends with one value of the meter, at its start,
// the value get_value reads; an empty block reports nothing.
TEST(ClapStereo, TheMeterIsReportedOncePerBlockThroughTheOutputEvents) {
  auto p = started<float>(stereo_clap_module());
  const auto signal = as<float>(test_signal(4096, 5));
  double largest = 0;
  // One instance runs through all the blocks, so the empty one falls between blocks with audio and
  // must not repeat the earlier reading. Each block starts again at the beginning of the signal.
  for (const int frames : {512, 0, 256, 1, 512, 512}) {
    SCOPED_TRACE(frames);
    const float* ins[] = {signal.data(), signal.data()};
    std::vector<float> l(512), r(512);
    float* outs[] = {l.data(), r.data()};
    ASSERT_EQ(p->process(std::span<const float* const>(ins), std::span<float* const>(outs), frames),
              vst3::kResultOk);
    std::vector<double> reported;
    for (std::uint32_t i = 0; i < p->events_out().size(); ++i) {
      const clap::EventHeader* h = p->events_out().get(i);
      if (h->type != clap::kEventParamValue) continue;
      // The cast is valid only after the type check above: a parameter value event begins with its
      // header, and other events have a different layout.
      const auto* e = reinterpret_cast<const clap::EventParamValue*>(h);
      if (e->param_id != kGainReduction) continue;
      EXPECT_EQ(h->time, 0u);
      reported.push_back(e->value);
    }
    ASSERT_EQ(reported.size(), frames > 0 ? 1u : 0u);
    if (frames > 0) {
      // Read before the next block runs, while the parameter still holds what this block reported,
      // so the two can be compared exactly.
      EXPECT_EQ(reported[0], value_of(*p, kGainReduction));
      // Kept because a meter stuck at 0 would pass every comparison above; only the check after
      // the loop shows that it moves.
      largest = std::max(largest, reported[0]);
    }
  }
  EXPECT_GT(largest, 1.0);  // the settings compress the signal
}

// The stereo record round trips with "Sidechain"; the mono plug-in's record
// moves its settings over and leaves "Sidechain" on Internal.
TEST(ClapStereo, TakesItsOwnRecordAndTheMonoPluginsRecord) {
  // Carries the changed settings and not the defaults, so the comparison below shows that the
  // record was applied.
  auto mono = started<float>(clap_module());
  auto from_mono = make_clap_instance({}, stereo_clap_module());
  Ovrin::hosting::ClapMemoryStream mono_record(saved(*mono));
  ASSERT_TRUE(from_mono->state()->load(from_mono->plugin(), mono_record.input()));
  for (clap::Id id = 0; id < 10; ++id) EXPECT_EQ(value_of(*from_mono, id), value_of(*mono, id));
  EXPECT_EQ(value_of(*from_mono, kSidechain), 0.0);

  auto external = started<float>(stereo_clap_module(), true);
  const auto record = saved(*external);
  // "Sidechain" takes room of its own, so the stereo record is longer than the mono one, and the
  // stereo module has to accept both lengths.
  EXPECT_GT(record.size(), saved(*mono).size());
  auto restored = make_clap_instance({}, stereo_clap_module());
  Ovrin::hosting::ClapMemoryStream stream(record);
  ASSERT_TRUE(restored->state()->load(restored->plugin(), stream.input()));
  // Saving again compares the whole record at once, so a setting that is lost or altered on load
  // shows up without being read by id.
  EXPECT_EQ(saved(*restored), record);
  EXPECT_EQ(value_of(*restored, kSidechain), 1.0);
}

}  // namespace
