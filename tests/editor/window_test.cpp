// The editor in a real X window: the built module loaded through the binary
// interface, its view attached to a host window on a private Xvfb server and
// run by our host's run loop; real input events from xdotool.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>

#include <memory>
#include <string>
#include <vector>

#include "hosting/hosted_plugin.h"
#include "hosting/module.h"
#include "hosting/plug_frame.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/XServer.h"

namespace OvrinTest {
namespace {

using namespace std::chrono_literals;
using Ovrin::hosting::ComPtr;
using Ovrin::hosting::HostedPlugin;
using Ovrin::hosting::PlugFrame;
using Kind = ComponentHandler::Kind;

constexpr int kWidth = 1055;
constexpr int kHeight = 155;

int open_descriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

class EditorWindow : public XServerSuite {
 protected:
  void SetUp() override {
    XServerSuite::SetUp();
    if (IsSkipped()) return;
    static Ovrin::hosting::Module module(OVRIN_BUNDLE_DIR);
    auto context = Ovrin::hosting::make_host_object<Ovrin::hosting::HostApplication>();
    plugin_ = std::make_unique<HostedPlugin>(module, module.classes().at(0).cid,
                                             ComPtr<vst3::FUnknown>::share(context->unknown()));
    frame_ = Ovrin::hosting::make_host_object<PlugFrame>();
  }

  // A view attached to a new host window at (x, y); its first frame drawn.
  struct Open {
    ComPtr<vst3::IPlugView> view;
    Window host = 0;
  };
  Open open_view(int x = 0, int y = 0) {
    Open o;
    o.view = ComPtr<vst3::IPlugView>::adopt(plugin_->controller()->createView("editor"));
    if (!o.view) return o;
    o.host = server_->host_window(x, y, kWidth, kHeight);
    EXPECT_EQ(o.view->setFrame(frame_.get()), vst3::kResultOk);
    EXPECT_EQ(
        o.view->attached(reinterpret_cast<void*>(o.host), vst3::kPlatformTypeX11EmbedWindowID),
        vst3::kResultTrue);
    frame_->run(300ms);
    return o;
  }
  // In the order some hosts use: removed, then the frame cleared.
  void close_view(Open& o) {
    EXPECT_EQ(o.view->removed(), vst3::kResultOk);
    o.view->setFrame(nullptr);
    o.view.reset();
    XDestroyWindow(server_->display(), o.host);
    XSync(server_->display(), False);
  }
  // The controller's reference count, read without changing it.
  vst3::uint32 references() {
    plugin_->controller()->addRef();
    return plugin_->controller()->release();
  }
  // Lets the view take queued input and draw.
  void settle() { frame_->run(250ms); }
  // Runs the host's loop until the handler has seen a whole edit (its last call
  // is an endEdit) or 5 s have passed: X events take longer on a busy machine.
  void settle_until_edit_ends() {
    for (int step = 0; step < 100; ++step) {
      frame_->run(50ms);
      const auto calls = plugin_->handler().calls();
      if (calls.size() >= 3 && calls.back().kind == Kind::kEndEdit) return;
    }
  }

  std::unique_ptr<HostedPlugin> plugin_;
  ComPtr<PlugFrame> frame_;
};

TEST_F(EditorWindow, AnswersTheHostBeforeAndAfterAttaching) {
  auto view = ComPtr<vst3::IPlugView>::adopt(plugin_->controller()->createView("editor"));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeHWND), vst3::kResultFalse);
  vst3::ViewRect size{};
  EXPECT_EQ(view->getSize(&size), vst3::kResultOk);
  EXPECT_EQ(size.getWidth(), kWidth);
  EXPECT_EQ(size.getHeight(), kHeight);
  EXPECT_EQ(view->canResize(), vst3::kResultFalse);
  const Window host = server_->host_window(0, 0, kWidth, kHeight);
  // Without a frame there is no run loop to live on.
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(host), vst3::kPlatformTypeX11EmbedWindowID),
            vst3::kResultFalse);
  EXPECT_TRUE(server_->children(host).empty());
  XDestroyWindow(server_->display(), host);
}

// A parent the server does not know, or none at all: the view refuses, and
// leaves no run-loop registration and no X connection behind, so that it can
// still be attached to a real window afterwards.
TEST_F(EditorWindow, AttachingToAWindowThatDoesNotExistIsRefused) {
  auto view = ComPtr<vst3::IPlugView>::adopt(plugin_->controller()->createView("editor"));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->setFrame(frame_.get()), vst3::kResultOk);
  const int descriptors = open_descriptors();
  for (const std::uintptr_t parent : {std::uintptr_t{0x7ffffff0}, std::uintptr_t{0}}) {
    SCOPED_TRACE(parent);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(parent), vst3::kPlatformTypeX11EmbedWindowID),
              vst3::kResultFalse);
    EXPECT_EQ(frame_->event_handler_count(), 0u);
    EXPECT_EQ(frame_->timer_count(), 0u);
    EXPECT_EQ(open_descriptors(), descriptors) << "the view's X connection is closed";
  }
  const Window host = server_->host_window(0, 0, kWidth, kHeight);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(host), vst3::kPlatformTypeX11EmbedWindowID),
            vst3::kResultTrue);
  EXPECT_EQ(server_->children(host).size(), 1u);
  EXPECT_EQ(view->removed(), vst3::kResultOk);
  view->setFrame(nullptr);
  XDestroyWindow(server_->display(), host);
}

TEST_F(EditorWindow, TheWindowShowsWhatTheOffScreenRenderingShows) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  const std::vector<Window> children = server_->children(o.host);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_TRUE(server_->viewable(children[0]));
  const std::vector<std::uint32_t> shot = server_->grab(o.host, kWidth, kHeight);
  ASSERT_EQ(shot.size(), static_cast<std::size_t>(kWidth * kHeight));

  // The same state in-process: an initialised instance's panel.
  Panel reference;
  const OvrinPlug::Image expected = reference.editor().render();
  OvrinPlug::Image screenshot(kWidth, kHeight);
  int differing = 0;
  for (std::size_t i = 0; i < shot.size(); ++i) {
    screenshot.pixels[i] = shot[i] | 0xFF000000u;
    differing += screenshot.pixels[i] != expected.pixels[i];
  }
  OvrinPlug::write_png(screenshot, std::string(OVRIN_EDITOR_SNAPSHOT_DIR) + "/window.png");
  EXPECT_EQ(differing, 0);
  close_view(o);
}

TEST_F(EditorWindow, DraggingAndTypingReachTheHostAsEdits) {
  if (find_program("xdotool").empty()) GTEST_SKIP() << "no xdotool";
  Open o = open_view();
  ASSERT_TRUE(o.view);
  plugin_->handler().clear();

  // "Quality" starts at its minimum (the first preset); 78 pixels up is a quarter.
  ASSERT_TRUE(
      server_->xdotool("mousemove 787 79 mousedown 1 mousemove 787 40 mousemove 787 1 "
                       "mouseup 1"));
  settle_until_edit_ends();
  auto calls = plugin_->handler().calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().kind, Kind::kBeginEdit);
  EXPECT_EQ(calls.front().id, static_cast<vst3::ParamID>(Ovrin::kQuality));
  EXPECT_EQ(calls.back().kind, Kind::kEndEdit);
  EXPECT_EQ(calls[calls.size() - 2].kind, Kind::kPerformEdit);
  EXPECT_NEAR(calls[calls.size() - 2].value, 0.25, 1e-12);
  EXPECT_NEAR(plugin_->normalized(Ovrin::kQuality), 0.25, 1e-12);

  // Type -12.5 into "Threshold"'s value box (a letter in between is refused).
  plugin_->handler().clear();
  ASSERT_TRUE(server_->xdotool("mousemove 375 125 click 1"));
  settle();
  ASSERT_TRUE(server_->xdotool("type -- -12a.5"));
  ASSERT_TRUE(server_->xdotool("key Return"));
  settle_until_edit_ends();
  calls = plugin_->handler().calls();
  ASSERT_GE(calls.size(), 3u);
  const std::size_t n = calls.size();
  EXPECT_EQ(calls[n - 3].kind, Kind::kBeginEdit);
  EXPECT_EQ(calls[n - 2].kind, Kind::kPerformEdit);
  EXPECT_EQ(calls[n - 2].id, static_cast<vst3::ParamID>(Ovrin::kThreshold));
  EXPECT_NEAR(calls[n - 2].value, (40.0 - 12.5) / 40.0, 1e-12);
  EXPECT_EQ(calls[n - 1].kind, Kind::kEndEdit);
  EXPECT_NEAR(plugin_->to_plain(Ovrin::kThreshold, plugin_->normalized(Ovrin::kThreshold)), -12.5,
              1e-9);

  // The window shows the new values as the off-screen panel does.
  Panel reference;
  reference.plugin().edit_parameter(Ovrin::kQuality, 0.25);
  reference.plugin().show_parameter_value(Ovrin::kQuality, 0.25);
  reference.plugin().edit_parameter(Ovrin::kThreshold, (40.0 - 12.5) / 40.0);
  reference.plugin().show_parameter_value(Ovrin::kThreshold, (40.0 - 12.5) / 40.0);
  const OvrinPlug::Image expected = reference.editor().render();
  const std::vector<std::uint32_t> shot = server_->grab(o.host, kWidth, kHeight);
  int differing = 0;
  for (std::size_t i = 0; i < shot.size(); ++i)
    differing += (shot[i] | 0xFF000000u) != expected.pixels[i];
  EXPECT_EQ(differing, 0);
  close_view(o);
}

TEST_F(EditorWindow, ReopeningAndTwoViewsLeaveNothingBehind) {
  const vst3::uint32 references_before = references();
  Open warm = open_view();  // the first open loads what stays loaded (fonts)
  close_view(warm);
  const int descriptors_before = open_descriptors();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Open o = open_view();
    ASSERT_TRUE(o.view);
    EXPECT_EQ(frame_->event_handler_count(), 1u);
    EXPECT_EQ(frame_->timer_count(), 1u);
    EXPECT_EQ(server_->children(o.host).size(), 1u);
    const Window host = o.host;
    // Some hosts clear the frame first, then remove the view.
    o.view->setFrame(nullptr);
    EXPECT_EQ(o.view->removed(), vst3::kResultOk);
    EXPECT_TRUE(server_->children(host).empty());
    o.view.reset();
    XDestroyWindow(server_->display(), host);
    EXPECT_EQ(frame_->event_handler_count(), 0u);
    EXPECT_EQ(frame_->timer_count(), 0u);
  }

  Open first = open_view(0, 0);
  Open second = open_view(0, 200);
  ASSERT_TRUE(first.view && second.view);
  EXPECT_EQ(frame_->event_handler_count(), 2u);
  EXPECT_EQ(frame_->timer_count(), 2u);
  EXPECT_EQ(server_->children(first.host).size(), 1u);
  EXPECT_EQ(server_->children(second.host).size(), 1u);
  // A value from the host reaches both windows.
  vst3::ParamID id = Ovrin::kColor;
  auto& changes = plugin_->input_changes();
  changes.add(id, 0, 1.0);
  plugin_->start({});
  plugin_->flush_parameters();
  settle();
  EXPECT_EQ(server_->grab(first.host, kWidth, kHeight),
            server_->grab(second.host, kWidth, kHeight));
  close_view(first);
  EXPECT_EQ(frame_->timer_count(), 1u);
  close_view(second);
  EXPECT_EQ(frame_->event_handler_count(), 0u);
  EXPECT_EQ(frame_->timer_count(), 0u);
  EXPECT_EQ(open_descriptors(), descriptors_before) << "every X connection is closed";
  EXPECT_EQ(references(), references_before) << "every view let go of the plug-in";
}

#if defined(OVRIN_HOST_PROGRAM)
// The command-line host's picture of the editor is the panel as drawn here.
TEST_F(EditorWindow, TheCommandLineHostsSnapshotIsThePanel) {
  const std::string path = std::string(OVRIN_EDITOR_SNAPSHOT_DIR) + "/ovrin-host-snapshot.png";
  std::remove(path.c_str());
  const std::string command = "DISPLAY=" + server_->name() +
                              " " OVRIN_HOST_PROGRAM " snapshot --plugin " OVRIN_BUNDLE_DIR " " +
                              path + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const std::optional<OvrinPlug::Image> picture = OvrinPlug::decode_png(bytes);
  ASSERT_TRUE(picture);
  Panel reference;
  EXPECT_EQ(differing_pixels(*picture, reference.editor().render()), 0);
}
#endif

// A host that destroys its window before removing the view takes ours with
// it; the view's requests on the dead window must not end the process.
TEST_F(EditorWindow, AHostWindowDestroyedFirstIsSurvived) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  XDestroyWindow(server_->display(), o.host);
  XSync(server_->display(), False);
  // A host change makes the view draw into the window that is gone.
  plugin_->input_changes().add(Ovrin::kColor, 0, 0.9);
  plugin_->start({});
  plugin_->flush_parameters();
  frame_->run(100ms);
  EXPECT_EQ(o.view->removed(), vst3::kResultOk);
  EXPECT_EQ(frame_->event_handler_count(), 0u);
  o.view->setFrame(nullptr);
  o.view.reset();
}

// A host may drop its instance before the view it opened: the view's
// reference keeps the plug-in alive, and closing it afterwards is clean.
TEST_F(EditorWindow, AViewMayOutliveTheHostsOtherReferences) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  plugin_.reset();
  frame_->run(100ms);
  EXPECT_EQ(o.view->removed(), vst3::kResultOk);
  EXPECT_EQ(frame_->timer_count(), 0u);
  o.view->setFrame(nullptr);
  o.view.reset();  // the plug-in goes with it
  XDestroyWindow(server_->display(), o.host);
}

}  // namespace
}  // namespace OvrinTest
