// The CLAP editor in a real X11 window under Xvfb, driven only by our host's
// timers and descriptors: it registers them while shown and lets go of them
// when hidden or destroyed, and a drag in it reaches the host as a gesture
// with its values, with a flush requested while the host is not processing.
#include "ClapFixture.h"
#include "tests/editor/XServer.h"

#include <chrono>
#include <thread>

using namespace OvrinTest;
using namespace std::chrono_literals;

namespace {

// The size the editor reports, given again to each host window so that the two match. The drag's
// screen coordinates, such as 787,79, also count on a window of 1055 by 155 placed at 0,0.
constexpr std::uint32_t kWidth = 1055;
constexpr std::uint32_t kHeight = 155;
constexpr clap::Id kQuality = 7;

// Nothing here runs in the background: between calls of run_loop the editor gets neither timer
// ticks nor X events, so a test must run the loop before it looks for what they bring about.
class ClapEditorWindow : public XServerSuite {
 protected:
  void SetUp() override {
    XServerSuite::SetUp();
    // A skip in the base only returns from the base's SetUp, so it has to be checked again before
    // an instance is made.
    if (IsSkipped()) return;
    plugin_ = make_clap_instance();
    gui_ = plugin_->extension<clap::PluginGui>(clap::kExtGui);
    ASSERT_NE(gui_, nullptr);
  }
  // Runs our host's main loop for a while.
  void run_loop(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      plugin_->run_main_loop_once();
      std::this_thread::sleep_for(5ms);
    }
  }
  // Timers and descriptors in one sum, read under the record's lock: 2 while the editor is shown,
  // 0 otherwise.
  std::size_t registrations() {
    const std::lock_guard lock(plugin_->record().mutex);
    return plugin_->record().timers.size() + plugin_->record().fds.size();
  }
  // The calls in the order a host makes them, stopping at the first refusal. The caller destroys
  // the editor, and does so before its host window.
  bool open(unsigned long host_window) {
    if (!gui_->create(plugin_->plugin(), clap::kWindowApiX11, false)) return false;
    clap::Window parent{};
    parent.api = clap::kWindowApiX11;
    parent.x11 = host_window;
    return gui_->set_parent(plugin_->plugin(), &parent) && gui_->show(plugin_->plugin());
  }

  std::unique_ptr<Ovrin::hosting::ClapInstance> plugin_;
  const clap::PluginGui* gui_ = nullptr;
};

TEST_F(ClapEditorWindow, AnswersTheHostAndRegistersOnlyWhileShown) {
  const clap::Plugin* p = plugin_->plugin();
  EXPECT_TRUE(gui_->is_api_supported(p, clap::kWindowApiX11, false));
  EXPECT_FALSE(gui_->is_api_supported(p, clap::kWindowApiX11, true));
  EXPECT_FALSE(gui_->is_api_supported(p, clap::kWindowApiWin32, false));
  EXPECT_FALSE(gui_->is_api_supported(p, nullptr, false));
  const char* api = nullptr;
  bool floating = true;
  ASSERT_TRUE(gui_->get_preferred_api(p, &api, &floating));
  EXPECT_STREQ(api, clap::kWindowApiX11);
  EXPECT_FALSE(floating);
  std::uint32_t w = 0, h = 0;
  EXPECT_FALSE(gui_->get_size(p, &w, &h)) << "before create";
  EXPECT_FALSE(gui_->create(p, clap::kWindowApiX11, true)) << "floating";

  ASSERT_TRUE(gui_->create(p, clap::kWindowApiX11, false));
  EXPECT_FALSE(gui_->create(p, clap::kWindowApiX11, false)) << "twice";
  ASSERT_TRUE(gui_->get_size(p, &w, &h));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_FALSE(gui_->can_resize(p));
  // The size is fixed: a single pixel more is refused, the current size is accepted, and
  // adjust_size turns 2000 by 10 into 1055 by 155.
  EXPECT_FALSE(gui_->set_size(p, w + 1, h));
  EXPECT_TRUE(gui_->set_size(p, w, h));
  std::uint32_t aw = 2000, ah = 10;
  ASSERT_TRUE(gui_->adjust_size(p, &aw, &ah));
  EXPECT_EQ(aw, kWidth);
  EXPECT_EQ(ah, kHeight);
  EXPECT_FALSE(gui_->get_size(p, nullptr, &h));

  // A parent the server does not know, of another api, or none: refused.
  clap::Window bad{};
  bad.api = clap::kWindowApiX11;
  bad.x11 = 0x7ffffff0;
  EXPECT_FALSE(gui_->set_parent(p, &bad));
  bad.x11 = 0;
  EXPECT_FALSE(gui_->set_parent(p, &bad));
  bad.api = clap::kWindowApiWin32;
  bad.x11 = 1;
  EXPECT_FALSE(gui_->set_parent(p, &bad));
  EXPECT_FALSE(gui_->set_parent(p, nullptr));
  // The refused parents left no timer or descriptor behind.
  EXPECT_EQ(registrations(), 0u);

  const Window host = server_->host_window(0, 0, kWidth, kHeight);
  clap::Window parent{};
  parent.api = clap::kWindowApiX11;
  parent.x11 = host;
  ASSERT_TRUE(gui_->set_parent(p, &parent));
  ASSERT_TRUE(gui_->show(p));
  EXPECT_EQ(registrations(), 2u) << "the connection's descriptor and a frame timer";
  // Time for the new window to be mapped, which the viewable check below needs.
  run_loop(300ms);
  ASSERT_EQ(server_->children(host).size(), 1u);
  EXPECT_TRUE(server_->viewable(server_->children(host)[0]));

  ASSERT_TRUE(gui_->hide(p));
  EXPECT_EQ(registrations(), 0u);
  EXPECT_TRUE(server_->children(host).empty());
  // No second set_parent: the editor must remember its parent across a hide and come back inside
  // the same window.
  ASSERT_TRUE(gui_->show(p));
  EXPECT_EQ(registrations(), 2u);
  EXPECT_EQ(server_->children(host).size(), 1u);
  // Destroyed while still shown, so destroy itself has to drop the registrations and the window.
  gui_->destroy(p);
  EXPECT_EQ(registrations(), 0u);
  EXPECT_TRUE(server_->children(host).empty());
  // The host window goes last, since an X server destroys a window's children along with it.
  XDestroyWindow(server_->display(), host);
}

TEST_F(ClapEditorWindow, ADragReachesTheHostAsAGestureWithItsValues) {
  if (find_program("xdotool").empty()) GTEST_SKIP() << "no xdotool";
  const Window host = server_->host_window(0, 0, kWidth, kHeight);
  ASSERT_TRUE(open(host));
  run_loop(300ms);
  // "Quality" starts at its minimum (the first preset); 78 pixels up is a quarter.
  ASSERT_TRUE(
      server_->xdotool("mousemove 787 79 mousedown 1 mousemove 787 40 mousemove 787 1 mouseup 1"));
  // Waits at most 100 times 50 ms, five seconds, but stops as soon as three requests are in, so a
  // slow machine doesn't fail the test.
  for (int step = 0; step < 100 && plugin_->record().flush.load() < 3; ++step) run_loop(50ms);
  // Not processing: each grab, move and release asked the host for a flush.
  EXPECT_GE(plugin_->record().flush.load(), 3);
  EXPECT_EQ(plugin_->record().flush_from_audio.load(), 0);
  // The request alone moves nothing: this flush is what brings the gesture's events into the
  // output list.
  ASSERT_TRUE(plugin_->flush_raw());
  auto& out = plugin_->events_out();
  // The least a drag can give is begin, value and end. How many values lie between isn't fixed, so
  // only the first event and the last two are looked at by position.
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.get(0)->type, clap::kEventParamGestureBegin);
  EXPECT_EQ(reinterpret_cast<const clap::EventParamGesture*>(out.get(0))->param_id, kQuality);
  const auto* last_value = reinterpret_cast<const clap::EventParamValue*>(out.get(out.size() - 2));
  EXPECT_EQ(last_value->header.type, clap::kEventParamValue);
  EXPECT_EQ(last_value->param_id, kQuality);
  // Events carry plain values, so the quarter of the range is converted before comparing.
  EXPECT_NEAR(last_value->value, plugin_->to_plain(kQuality, 0.25), 1e-9);
  EXPECT_EQ(out.get(out.size() - 1)->type, clap::kEventParamGestureEnd);
  for (std::uint32_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out.get(i)->space_id, clap::kCoreEventSpaceId);
    EXPECT_EQ(out.get(i)->time, 0u);
  }
  // The plug-in's own value has followed the drag too, not just the events sent to the host.
  EXPECT_NEAR(value_of(*plugin_, kQuality), plugin_->to_plain(kQuality, 0.25), 1e-9);

  // Processing: no flush is asked for, the next block carries the events.
  ASSERT_TRUE(plugin_->activate(48000, 1, 256));
  ASSERT_TRUE(plugin_->start_processing());
  // The count so far, as the first drag already asked for flushes; the second must leave it
  // unchanged.
  const int flushes = plugin_->record().flush.load();
  ASSERT_TRUE(
      server_->xdotool("mousemove 787 40 mousedown 1 mousemove 787 60 mousemove 787 79 mouseup 1"));
  ClapBlock<float> block(256);
  bool ended = false;
  // Each step first lets the editor see the mouse, then runs a block that can carry its events
  // out. The gesture may spread over several blocks, so the list is searched after each one until
  // the end turns up.
  for (int step = 0; step < 100 && !ended; ++step) {
    run_loop(50ms);
    ASSERT_EQ(block.run(*plugin_, 256), clap::kProcessContinue);
    for (std::uint32_t i = 0; i < out.size(); ++i)
      ended = ended || out.get(i)->type == clap::kEventParamGestureEnd;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(plugin_->record().flush.load(), flushes);
  plugin_->stop_processing();
  gui_->destroy(plugin_->plugin());
  XDestroyWindow(server_->display(), host);
}

}  // namespace
