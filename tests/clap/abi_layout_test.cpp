// Checks of our CLAP declarations against what hosts and plug-ins built
// elsewhere use: every id string byte for byte, the numeric constants, and the
// few layout facts the headers cannot assert next to their structs.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <type_traits>

#include "clap/all.h"

namespace {

using namespace clap;

struct IdRow {
  const char* declared;
  std::string_view expected;
};

// Every id string, spelled out independently of the headers. A string that
// differs by one character (a dash for a dot, a missing revision) makes a host
// or plug-in built elsewhere answer null and the feature silently disappears.
constexpr IdRow kIds[] = {
    {kPluginFactoryId, "clap.plugin-factory"},
    {kEntrySymbol, "clap_entry"},
    {kExtAudioPorts, "clap.audio-ports"},
    {kExtParams, "clap.params"},
    {kExtState, "clap.state"},
    {kExtLatency, "clap.latency"},
    {kExtTail, "clap.tail"},
    {kExtRender, "clap.render"},
    {kExtGui, "clap.gui"},
    {kExtTimerSupport, "clap.timer-support"},
    {kExtPosixFdSupport, "clap.posix-fd-support"},
    {kExtThreadCheck, "clap.thread-check"},
    {kExtLog, "clap.log"},
    {kWindowApiX11, "x11"},
    {kWindowApiWin32, "win32"},
    {kWindowApiCocoa, "cocoa"},
    {kWindowApiWayland, "wayland"},
    {kPortMono, "mono"},
    {kPortStereo, "stereo"},
    {kFeatureAudioEffect, "audio-effect"},
    {kFeatureCompressor, "compressor"},
    {kFeatureMono, "mono"},
    {kFeatureStereo, "stereo"},
};

TEST(ClapAbi, EveryIdStringIsExact) {
  for (const IdRow& row : kIds) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(std::strlen(row.declared), row.expected.size());
    EXPECT_EQ(std::string_view(row.declared), row.expected);
  }
}

TEST(ClapAbi, IdEqualMatchesWholeStringsOnly) {
  EXPECT_TRUE(id_equal("clap.params", kExtParams));
  EXPECT_FALSE(id_equal("clap.params.x", kExtParams));
  EXPECT_FALSE(id_equal("clap.param", kExtParams));
  EXPECT_FALSE(id_equal(nullptr, kExtParams));
}

TEST(ClapAbi, NumericConstants) {
  EXPECT_EQ(kVersion.major, 1u);
  EXPECT_EQ(kVersion.minor, 2u);
  EXPECT_EQ(kVersion.revision, 10u);
  EXPECT_TRUE(version_is_compatible({1, 0, 0}));
  EXPECT_FALSE(version_is_compatible({0, 3, 2}));
  EXPECT_EQ(kInvalidId, 0xFFFFFFFFu);
  EXPECT_EQ(kNameSize, 256u);
  EXPECT_EQ(kPathSize, 1024u);
  EXPECT_EQ(kBeatTimeFactor, 2147483648);
  // Event types and process states are sent as bare numbers.
  constexpr std::uint16_t types[] = {kEventNoteOn,
                                     kEventNoteOff,
                                     kEventNoteChoke,
                                     kEventNoteEnd,
                                     kEventNoteExpression,
                                     kEventParamValue,
                                     kEventParamMod,
                                     kEventParamGestureBegin,
                                     kEventParamGestureEnd,
                                     kEventTransport,
                                     kEventMidi,
                                     kEventMidiSysex,
                                     kEventMidi2};
  for (std::uint16_t i = 0; i < std::size(types); ++i) EXPECT_EQ(types[i], i);
  constexpr std::int32_t states[] = {kProcessError, kProcessContinue, kProcessContinueIfNotQuiet,
                                     kProcessTail, kProcessSleep};
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(states)); ++i)
    EXPECT_EQ(states[i], i);
  EXPECT_EQ(kParamIsBypass, 16u);
  EXPECT_EQ(kParamIsAutomatable, 32u);
  EXPECT_EQ(kParamRequiresProcess, 32768u);
  EXPECT_EQ(kParamIsEnum, 65536u);
  EXPECT_EQ(kParamRescanAll, 8u);
  EXPECT_EQ(kAudioPortsRescanList, 32u);
  EXPECT_EQ(kRenderOffline, 1);
  EXPECT_EQ(kLogPluginMisbehaving, 6);
  EXPECT_EQ(kPosixFdError, 4u);
}

// The window handle's union sits after the api pointer on both targets, and
// every member starts there: a host writes an X11 id, a plug-in may read it.
TEST(ClapAbi, WindowHandleSharesOneSlot) {
  Window w{};
  EXPECT_EQ(reinterpret_cast<const char*>(&w.x11) - reinterpret_cast<const char*>(&w), 8);
  EXPECT_EQ(reinterpret_cast<const char*>(&w.win32) - reinterpret_cast<const char*>(&w), 8);
  EXPECT_EQ(reinterpret_cast<const char*>(&w.ptr) - reinterpret_cast<const char*>(&w), 8);
#ifdef _WIN32
  EXPECT_EQ(sizeof w.x11, 4u);
#else
  EXPECT_EQ(sizeof w.x11, 8u);
#endif
}

// The structs are C data: hosts zero them, copy them by size and never run a
// constructor, so they must stay trivial and standard-layout.
template <typename... T>
constexpr bool all_plain() {
  return ((std::is_trivial_v<T> && std::is_standard_layout_v<T>)&&...);
}
static_assert(
    all_plain<Version, PluginEntry, PluginFactory, PluginDescriptor, Plugin, Host, Process,
              AudioBuffer, EventHeader, EventParamValue, EventParamMod, EventParamGesture,
              EventTransport, InputEvents, OutputEvents, IStream, OStream, AudioPortInfo,
              PluginAudioPorts, HostAudioPorts, ParamInfo, PluginParams, HostParams, PluginState,
              HostState, PluginLatency, HostLatency, PluginTail, HostTail, PluginRender, Window,
              GuiResizeHints, PluginGui, HostGui, PluginTimerSupport, HostTimerSupport,
              PluginPosixFdSupport, HostPosixFdSupport, HostThreadCheck, HostLog>());

}  // namespace
