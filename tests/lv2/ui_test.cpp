// The LV2 UI in a small test host under a private Xvfb: it embeds in the
// host's window, runs on the host's idle calls, follows port events, and a
// real drag (xdotool) reaches the host as port writes between touch grabs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "XServer.h"

namespace {

using OvrinTest::find_program;
using OvrinTest::XServer;

// The drag test sends its start value to this port and accepts writes back on no other.
constexpr std::uint32_t kQualityPort = 7;

struct Write {
  std::uint32_t port;
  std::uint32_t size;
  std::uint32_t format;
  float value;
};

// Records what the UI calls back with. The callbacks are plain C functions without an object, so
// the controller and each feature handle must point at a TestHost, which they cast back.
struct TestHost {
  std::vector<Write> writes;
  // In call order: the port, with true for a grab and false for a release.
  std::vector<std::pair<std::uint32_t, bool>> touches;
  int resized_width = 0;
  int resized_height = 0;

  static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                    std::uint32_t format, const void* buffer) {
    float value = 0.0f;
    // Only a payload of a float's size is copied. With another size the value stays 0 but the
    // write is still recorded, so a test can see the wrong size.
    if (size == sizeof value) std::memcpy(&value, buffer, sizeof value);
    static_cast<TestHost*>(controller)->writes.push_back({port, size, format, value});
  }
  static void touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
    static_cast<TestHost*>(handle)->touches.emplace_back(port, grabbed);
  }
  static int resize(LV2UI_Feature_Handle handle, int width, int height) {
    auto* self = static_cast<TestHost*>(handle);
    self->resized_width = width;
    self->resized_height = height;
    return 0;
  }
};

class Lv2Ui : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::string(OVRIN_LV2_BUNDLE_DIR) + "/OvrinColoredCompressor.so";
    // RTLD_NOW resolves every function at load time, so a missing one fails here with a message
    // and not at its first call.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor_ = entry(0);
    ASSERT_NE(descriptor_, nullptr);
    // A host counts up from 0 until it gets null, so this shows that the bundle offers exactly one
    // UI.
    EXPECT_EQ(entry(1), nullptr);
  }
  void TearDown() override {
    // This runs even when SetUp stopped at a failed dlopen, which leaves the pointer null.
    if (library_ != nullptr) dlclose(library_);
  }

  LV2UI_Handle instantiate(const std::vector<const LV2_Feature*>& features, LV2UI_Widget* widget) {
    std::vector<const LV2_Feature*> list = features;
    // LV2 ends a feature array with a null pointer; adding it to a copy lets the callers list real
    // features only.
    list.push_back(nullptr);
    return descriptor_->instantiate(descriptor_, OVRIN_PLUGIN_URI, OVRIN_LV2_BUNDLE_DIR,
                                    &TestHost::write, &host_, widget, list.data());
  }

  void* library_ = nullptr;
  // Belongs to the loaded library, so it must not be used after dlclose.
  const LV2UI_Descriptor* descriptor_ = nullptr;
  TestHost host_;
};

// The panel lives only inside a host's window: a host without one must not be
// told that the UI could show itself, or it instantiates the UI regardless.
TEST_F(Lv2Ui, WithoutAParentWindowItAnswersUnsupported) {
  EXPECT_EQ(descriptor_->extension_data(LV2_UI__showInterface), nullptr);
  LV2UI_Touch touch{&host_, &TestHost::touch};
  const LV2_Feature touch_feature{LV2_UI__touch, &touch};
  LV2UI_Widget widget = nullptr;
  EXPECT_EQ(instantiate({&touch_feature}, &widget), nullptr);
  EXPECT_EQ(instantiate({}, &widget), nullptr);
  EXPECT_EQ(descriptor_->instantiate(descriptor_, "urn:other:plugin", OVRIN_LV2_BUNDLE_DIR,
                                     &TestHost::write, &host_, &widget, nullptr),
            nullptr);
}

TEST_F(Lv2Ui, ADragReachesTheHostAsPortWrites) {
  XServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  if (find_program("xdotool").empty()) GTEST_SKIP() << "no xdotool";
  const Window parent = server.host_window(0, 0, 1055, 155);
  // The window id itself travels in the data pointer; it is not the address of a variable holding
  // the id.
  const LV2_Feature parent_feature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
  LV2UI_Touch touch{&host_, &TestHost::touch};
  const LV2_Feature touch_feature{LV2_UI__touch, &touch};
  LV2UI_Resize resize{&host_, &TestHost::resize};
  const LV2_Feature resize_feature{LV2_UI__resize, &resize};

  LV2UI_Widget widget = nullptr;
  LV2UI_Handle ui = instantiate({&parent_feature, &touch_feature, &resize_feature}, &widget);
  ASSERT_NE(ui, nullptr);
  // Both sizes start at 0, so these hold only if the UI asked for its size during instantiate.
  EXPECT_EQ(host_.resized_width, 1055);
  EXPECT_EQ(host_.resized_height, 155);
  const auto children = server.children(parent);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(reinterpret_cast<Window>(widget), children[0]);

  const auto* idle =
      static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
  ASSERT_NE(idle, nullptr);

  // The host reports "Quality" at its minimum: the knob starts at the bottom.
  const float quality = 0.01f;
  descriptor_->port_event(ui, kQualityPort, sizeof quality, 0, &quality);
  // Calls idle until the condition holds or ten seconds have passed, then tests the condition once
  // more for the result. A non-zero answer from idle would mean that the UI has closed.
  const auto pump_until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      EXPECT_EQ(idle->idle(ui), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  // Pointer events go to the window under the pointer, so the drag has to wait until the UI's
  // window is on screen.
  ASSERT_TRUE(pump_until([&] { return server.viewable(children[0]); }));

  // 78 pixels up on a plain knob is a quarter of its travel.
  ASSERT_TRUE(
      server.xdotool("mousemove 787 79 mousedown 1 mousemove 787 40 mousemove 787 1 "
                     "mouseup 1"));
  // xdotool can return before the UI has handled the events, so idling goes on until the release
  // of the port is recorded.
  const bool released = pump_until([&] {
    return std::count(host_.touches.begin(), host_.touches.end(),
                      std::pair<std::uint32_t, bool>(kQualityPort, false)) > 0;
  });
  ASSERT_TRUE(released);
  ASSERT_FALSE(host_.writes.empty());
  for (const Write& w : host_.writes) {
    EXPECT_EQ(w.port, kQualityPort);
    EXPECT_EQ(w.size, sizeof(float));
    EXPECT_EQ(w.format, 0u);
  }
  // The knob runs from 0.01 to 0.2, a width of 0.19; a quarter of that is 0.0475, so the last
  // write is 0.0575.
  EXPECT_NEAR(host_.writes.back().value, 0.01 + 0.25 * 0.19, 1e-6);
  EXPECT_EQ(host_.touches.front(), (std::pair<std::uint32_t, bool>(kQualityPort, true)));

  // Cleanup has to come while the X server runs and the library is loaded, and it must take the
  // child window with it.
  descriptor_->cleanup(ui);
  EXPECT_TRUE(server.children(parent).empty());
}

}  // namespace
