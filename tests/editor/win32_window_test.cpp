// The editor in a real window on Windows: the built module loaded through the
// binary interface, its view attached to a host window of ours and run by this
// thread's message loop; input arrives as the system's own mouse and key
// input (SendInput), the picture is read back from the screen.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/editor/Win32Bitmap.h"
#include "hosting/hosted_plugin.h"
#include "hosting/module.h"
#include "hosting/plug_frame_win32.h"
#include "plugin/CompressorEditor.h"
#include "plugin/StereoCompressorParameters.h"
#include "plugin/StereoPanelLayout.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/PanelComparison.h"

namespace OvrinTest {
namespace {

using namespace std::chrono_literals;
using namespace Ovrin::hosting;
using Kind = ComponentHandler::Kind;

constexpr int kWidth = Ovrin::kEditorWidth;
constexpr int kHeight = Ovrin::kEditorHeight;
constexpr wchar_t kEditorClass[] = L"OvrinEditorWindow";

HWND child_of(const HostWindow& host) {
  return GetWindow(static_cast<HWND>(host.handle()), GW_CHILD);
}

// The window's client area as the screen shows it.
OvrinPlug::Image screenshot(HWND window) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  OvrinPlug::Image shot(kWidth, kHeight);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  const BITMAPINFO info = OvrinPlug::top_down_bitmap(kWidth, kHeight);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, kWidth, kHeight, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* words = static_cast<const std::uint32_t*>(bits);
  for (std::size_t i = 0; i < shot.pixels.size(); ++i) shot.pixels[i] = words[i] | 0xFF000000u;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

// GDI objects this process holds. Wine answers GetGuiResources with 0; there
// the handle table GDI keeps for the process is counted instead: the PEB's
// GdiSharedHandleTable (offset 0xF8), 65536 entries of 24 bytes whose type
// byte (offset 14) is 0 when the entry is free.
DWORD gdi_objects() {
  const DWORD counted = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (counted != 0) return counted;
// GCC 12 takes the thread block's segment read for an array access.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  const auto* peb = reinterpret_cast<const unsigned char*>(NtCurrentTeb()->ProcessEnvironmentBlock);
#pragma GCC diagnostic pop
  const auto* table = *reinterpret_cast<const unsigned char* const*>(peb + 0xF8);
  if (table == nullptr) return 0;
  DWORD live = 0;
  for (std::size_t i = 0; i < 0x10000; ++i) live += table[i * 24 + 14] != 0;
  return live;
}

// Input as the system delivers it: SendInput moves the real pointer.
void send_mouse(DWORD flags, int wheel = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.mouseData = static_cast<DWORD>(wheel);
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// To a screen point, in the absolute units of SendInput (0..65535 across the
// screen), rounded up so that they map back to exactly that pixel; relative
// moves would go through the pointer's acceleration.
void send_pointer_to(POINT p) {
  const int w = GetSystemMetrics(SM_CXSCREEN);
  const int h = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>((p.x * 65536LL + w - 1) / w);
  input.mi.dy = static_cast<LONG>((p.y * 65536LL + h - 1) / h);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

void send_key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

void send_text(const std::string& text) {
  for (const char c : text) {
    INPUT input[2]{};
    for (int i = 0; i < 2; ++i) {
      input[i].type = INPUT_KEYBOARD;
      input[i].ki.wScan = static_cast<WORD>(static_cast<unsigned char>(c));
      input[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, input, sizeof(INPUT));
  }
}

class Win32EditorWindow : public testing::Test {
 protected:
  void SetUp() override {
    Module& loaded = module();
    module_ = GetModuleHandleW(loaded.binary().wstring().c_str());
    auto context = make_host_object<HostApplication>();
    plugin_ = std::make_unique<HostedPlugin>(loaded, loaded.classes().at(0).cid,
                                             ComPtr<vst3::FUnknown>::share(context->unknown()));
    frame_ = make_host_object<PlugFrame>();
  }
  // The module whose editor opens: the mono plug-in's here.
  virtual Module& module() {
    static Module mono(OVRIN_BUNDLE_DIR);
    return mono;
  }

  struct Open {
    ComPtr<vst3::IPlugView> view;
    std::unique_ptr<HostWindow> host;
  };
  // A view attached to a new host window, its first frame shown.
  Open open_view() {
    Open o;
    o.view = ComPtr<vst3::IPlugView>::adopt(plugin_->controller()->createView("editor"));
    if (!o.view) return o;
    o.host = std::make_unique<HostWindow>(kWidth, kHeight);
    EXPECT_EQ(o.view->setFrame(frame_.get()), vst3::kResultOk);
    EXPECT_EQ(o.view->attached(o.host->handle(), vst3::kPlatformTypeHWND), vst3::kResultTrue);
    frame_->run(300ms);
    return o;
  }
  void close_view(Open& o) {
    EXPECT_EQ(o.view->removed(), vst3::kResultOk);
    o.view->setFrame(nullptr);
    o.view.reset();
    o.host.reset();
    frame_->run(50ms);
  }
  // Puts the pointer on a window point of the editor, for a new gesture: a
  // press there cannot make a double click with the last one.
  void move_to(HWND editor, int x, int y) {
    POINT p{x, y};
    ClientToScreen(editor, &p);
    send_pointer_to(p);
    frame_->run(std::chrono::milliseconds(GetDoubleClickTime() + 50));
  }
  // Moves the pointer by (0, dy) in steps, letting the window see each one.
  void drag_by(int dy) {
    POINT p{};
    GetCursorPos(&p);
    const int step = dy < 0 ? -13 : 13;
    for (int moved = step; moved - step != dy; moved += step) {
      send_pointer_to({p.x, p.y + moved});
      frame_->run(15ms);
    }
  }
  // Runs the loop until the handler's last call is an endEdit (or 5 s).
  void settle_until_edit_ends() {
    frame_->run(5000ms, [&] {
      const auto calls = plugin_->handler().calls();
      return calls.size() >= 3 && calls.back().kind == Kind::kEndEdit;
    });
  }
  // The last value the host was sent for `id`, NaN when none.
  double last_sent(vst3::ParamID id) {
    double value = std::nan("");
    for (const auto& call : plugin_->handler().calls())
      if (call.kind == Kind::kPerformEdit && call.id == id) value = call.value;
    return value;
  }
  bool class_registered() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(module_, kEditorClass, &info) != 0;
  }

  HMODULE module_ = nullptr;
  std::unique_ptr<HostedPlugin> plugin_;
  ComPtr<PlugFrame> frame_;
};

TEST_F(Win32EditorWindow, OpensAFixedChildOfTheHostsWindowAndRefusesBadParents) {
  auto view = ComPtr<vst3::IPlugView>::adopt(plugin_->controller()->createView("editor"));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeHWND), vst3::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultFalse);
  EXPECT_EQ(view->canResize(), vst3::kResultFalse);
  vst3::ViewRect size{};
  EXPECT_EQ(view->getSize(&size), vst3::kResultOk);
  EXPECT_EQ(size.getWidth(), kWidth);
  EXPECT_EQ(size.getHeight(), kHeight);

  // A handle that was a window once, a made-up one, none, the wrong type.
  HWND gone = nullptr;
  {
    HostWindow host(10, 10);
    gone = static_cast<HWND>(host.handle());
  }
  HostWindow host(kWidth, kHeight);
  for (void* parent :
       {static_cast<void*>(gone), reinterpret_cast<void*>(0x5a5a0), static_cast<void*>(nullptr)})
    EXPECT_EQ(view->attached(parent, vst3::kPlatformTypeHWND), vst3::kResultFalse) << parent;
  EXPECT_EQ(view->attached(host.handle(), vst3::kPlatformTypeX11EmbedWindowID), vst3::kResultFalse);
  EXPECT_EQ(child_of(host), nullptr);
  EXPECT_FALSE(class_registered());

  ASSERT_EQ(view->attached(host.handle(), vst3::kPlatformTypeHWND), vst3::kResultTrue);
  EXPECT_EQ(view->attached(host.handle(), vst3::kPlatformTypeHWND), vst3::kResultFalse)
      << "attached twice";
  HWND editor = child_of(host);
  ASSERT_NE(editor, nullptr);
  RECT placed{};
  GetWindowRect(editor, &placed);
  POINT origin{placed.left, placed.top};
  ScreenToClient(static_cast<HWND>(host.handle()), &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  RECT client{};
  GetClientRect(editor, &client);
  EXPECT_EQ(client.right, kWidth);
  EXPECT_EQ(client.bottom, kHeight);
  const LONG_PTR style = GetWindowLongPtrW(editor, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_CAPTION)) << "no border to resize it by";
  EXPECT_EQ(view->removed(), vst3::kResultOk);
  EXPECT_EQ(child_of(host), nullptr);
}

TEST_F(Win32EditorWindow, TheScreenShowsTheOffScreenPanel) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  HWND editor = child_of(*o.host);
  ASSERT_NE(editor, nullptr);
  const OvrinPlug::Image shot = screenshot(editor);
  OvrinPlug::write_png(shot, std::string(OVRIN_EDITOR_SNAPSHOT_DIR) + "/window.png");

  Panel reference;  // the same state in-process
  const OvrinPlug::Image expected = reference.editor().render();
  const PanelComparison c = compare_panel(reference.editor(), shot, expected);
  EXPECT_EQ(c.differing_outside_text, 0);
  EXPECT_GT(c.text_pixels, 100) << "the reference shows its value texts";
  EXPECT_EQ(c.text_pixels_missing, 0);
  close_view(o);
}

// The stereo plug-in's editor, from its own module.
class Win32StereoEditorWindow : public Win32EditorWindow {
 protected:
  Module& module() override {
    static Module stereo(OVRIN_STEREO_BUNDLE_DIR);
    return stereo;
  }
};

TEST_F(Win32StereoEditorWindow, TheScreenShowsTheStereoPanelAndItsSwitchSendsEdits) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  HWND editor = child_of(*o.host);
  ASSERT_NE(editor, nullptr);
  StereoPanel reference;
  const PanelComparison c =
      compare_panel(reference.editor(), screenshot(editor), reference.editor().render());
  EXPECT_EQ(c.differing_outside_text, 0);
  EXPECT_EQ(c.text_pixels_missing, 0);

  SetForegroundWindow(static_cast<HWND>(o.host->handle()));
  frame_->run(100ms);
  const auto sidechain = static_cast<vst3::ParamID>(Ovrin::kSidechain);
  plugin_->handler().clear();
  move_to(editor, Ovrin::kSidechainSwitchRect.left + 10, Ovrin::kSidechainSwitchRect.top + 10);
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  frame_->run(20ms);
  send_mouse(MOUSEEVENTF_LEFTUP);
  settle_until_edit_ends();
  EXPECT_EQ(last_sent(sidechain), 1.0);
  EXPECT_EQ(plugin_->normalized(sidechain), 1.0);
  close_view(o);
}

TEST_F(Win32EditorWindow, MouseAndKeysReachTheHostAsEdits) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  HWND editor = child_of(*o.host);
  ASSERT_NE(editor, nullptr);
  SetForegroundWindow(static_cast<HWND>(o.host->handle()));
  frame_->run(100ms);
  const auto quality = static_cast<vst3::ParamID>(Ovrin::kQuality);

  // "Quality" starts at its minimum (the first preset). A plain knob is 78
  // pixels high: 78 up is a quarter turn.
  const struct {
    const char* what;
    int dy;  // pointer movement, up is negative
    double change;
  } drags[] = {{"drag up", -78, 0.25}, {"drag down", 39, -0.125}};
  for (const auto& drag : drags) {
    SCOPED_TRACE(drag.what);
    const double before = plugin_->normalized(quality);
    plugin_->handler().clear();
    move_to(editor, 787, 79);
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    frame_->run(20ms);
    drag_by(drag.dy);
    send_mouse(MOUSEEVENTF_LEFTUP);
    settle_until_edit_ends();
    const auto calls = plugin_->handler().calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, Kind::kBeginEdit);
    EXPECT_EQ(calls.front().id, quality);
    EXPECT_EQ(calls.back().kind, Kind::kEndEdit);
    EXPECT_NEAR(last_sent(quality), before + drag.change, 1e-9);
    EXPECT_NEAR(plugin_->normalized(quality), before + drag.change, 1e-9);
  }

  // Shift or Ctrl: ten times finer. Posted as messages with the key in their
  // state, since under wine the X server's own (empty) modifier state wins
  // over keys sent with SendInput while the pointer moves.
  for (const WPARAM key : {WPARAM{MK_SHIFT}, WPARAM{MK_CONTROL}}) {
    SCOPED_TRACE(key == MK_SHIFT ? "Shift" : "Ctrl");
    const double before = plugin_->normalized(quality);
    plugin_->handler().clear();
    PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON | key, MAKELPARAM(787, 79));
    for (int y = 79 - 13; y >= 1; y -= 13)
      PostMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON | key, MAKELPARAM(787, y));
    PostMessageW(editor, WM_LBUTTONUP, key, MAKELPARAM(787, 1));
    settle_until_edit_ends();
    EXPECT_EQ(plugin_->handler().calls().front().kind, Kind::kBeginEdit);
    EXPECT_NEAR(last_sent(quality), before + 0.025, 1e-9);
  }

  // One wheel notch up: +0.01, as one whole edit.
  {
    const double before = plugin_->normalized(quality);
    plugin_->handler().clear();
    move_to(editor, 787, 79);
    send_mouse(MOUSEEVENTF_WHEEL, WHEEL_DELTA);
    settle_until_edit_ends();
    const auto calls = plugin_->handler().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::kBeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::kPerformEdit);
    EXPECT_NEAR(calls[1].value, before + 0.01, 1e-9);
    EXPECT_EQ(calls[2].kind, Kind::kEndEdit);
  }

  // A double click returns it to its declared default, 0.1 (normalised 0.1
  // over the range 0.01..1 is (0.1 - 0.01) / 0.99).
  {
    plugin_->handler().clear();
    move_to(editor, 787, 79);
    for (int click = 0; click < 2; ++click) {
      send_mouse(MOUSEEVENTF_LEFTDOWN);
      send_mouse(MOUSEEVENTF_LEFTUP);
    }
    settle_until_edit_ends();
    frame_->run(100ms);
    EXPECT_NEAR(plugin_->to_plain(quality, plugin_->normalized(quality)), 0.1, 1e-9);
    EXPECT_NEAR(plugin_->to_plain(quality, last_sent(quality)), 0.1, 1e-9);
    EXPECT_EQ(plugin_->handler().calls().back().kind, Kind::kEndEdit);
  }

  // A right click asks the host for the parameter's menu.
  {
    plugin_->handler().clear();
    move_to(editor, 787, 79);
    send_mouse(MOUSEEVENTF_RIGHTDOWN);
    send_mouse(MOUSEEVENTF_RIGHTUP);
    frame_->run(5000ms, [&] { return !plugin_->handler().calls().empty(); });
    const auto calls = plugin_->handler().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::kCreateContextMenu);
    EXPECT_EQ(calls[0].id, quality);
  }

  // Type -12.5 into "Threshold"'s value box; the letter is refused.
  {
    const auto threshold = static_cast<vst3::ParamID>(Ovrin::kThreshold);
    plugin_->handler().clear();
    move_to(editor, 375, 125);
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    send_mouse(MOUSEEVENTF_LEFTUP);
    frame_->run(100ms);
    EXPECT_EQ(GetFocus(), editor) << "the value box takes the keyboard";
    send_text("-12a.5");
    send_key(VK_RETURN, false);
    send_key(VK_RETURN, true);
    settle_until_edit_ends();
    EXPECT_NEAR(plugin_->to_plain(threshold, last_sent(threshold)), -12.5, 1e-9);
    EXPECT_NEAR(plugin_->to_plain(threshold, plugin_->normalized(threshold)), -12.5, 1e-9);
    EXPECT_NE(GetFocus(), editor) << "the keyboard goes back once the box is closed";
  }
  close_view(o);
}

TEST_F(Win32EditorWindow, RemovedLeavesNoWindowTimerClassOrGdiObject) {
  Open warm = open_view();  // the first open loads what stays loaded (the font)
  close_view(warm);
  const DWORD gdi_before = gdi_objects();
  ASSERT_GT(gdi_before, 0u) << "GDI objects can be counted here";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Open o = open_view();
    ASSERT_TRUE(o.view);
    HWND editor = child_of(*o.host);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(class_registered());
    EXPECT_EQ(o.view->removed(), vst3::kResultOk);
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(child_of(*o.host), nullptr);
    EXPECT_FALSE(class_registered());
    // No timer of ours is left to fire.
    frame_->run(50ms);
    MSG message;
    const auto end = GetTickCount64() + 200;
    bool timer_fired = false;
    while (GetTickCount64() < end) {
      timer_fired |= PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) != 0;
      Sleep(10);
    }
    EXPECT_FALSE(timer_fired);
    o.view->setFrame(nullptr);
    o.view.reset();
    o.host.reset();
  }
  EXPECT_EQ(gdi_objects(), gdi_before);

  // Two views at once: the class stays while either is open, and a value
  // from the host reaches both windows.
  Open first = open_view();
  Open second = open_view();
  ASSERT_TRUE(first.view && second.view);
  plugin_->input_changes().add(Ovrin::kColor, 0, 1.0);
  plugin_->start({});
  plugin_->flush_parameters();
  frame_->run(200ms);
  EXPECT_EQ(differing_pixels(screenshot(child_of(*first.host)), screenshot(child_of(*second.host))),
            0);
  close_view(first);
  EXPECT_TRUE(class_registered());
  close_view(second);
  EXPECT_FALSE(class_registered());
}

// A host that destroys its window before removing the view takes ours with
// it; the view then draws nowhere, and removing it afterwards is clean.
TEST_F(Win32EditorWindow, AHostWindowDestroyedFirstIsSurvived) {
  Open o = open_view();
  ASSERT_TRUE(o.view);
  o.host.reset();
  plugin_->input_changes().add(Ovrin::kColor, 0, 0.9);
  plugin_->start({});
  plugin_->flush_parameters();
  frame_->run(100ms);
  EXPECT_EQ(o.view->removed(), vst3::kResultOk);
  EXPECT_FALSE(class_registered());
  o.view->setFrame(nullptr);
  o.view.reset();
}

}  // namespace
}  // namespace OvrinTest
