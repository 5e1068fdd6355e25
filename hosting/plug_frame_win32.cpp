/*
 * Gives a plug-in view a Win32 host: a top-level window to be its parent, a frame that passes its
 * size requests straight back to it, and a message pump. The window must be created on the thread
 * that later calls run(), since the pump sees only its own thread's messages. Failures to set up
 * the window are thrown as std::runtime_error.
 */
#include "hosting/plug_frame_win32.h"

#include <windows.h>

#include <stdexcept>

namespace Ovrin::hosting {

using namespace vst3;

tresult PlugFrame::resizeView(IPlugView* view, ViewRect* new_size) {
  // Counted before the check, so refused requests count too.
  ++resize_requests_;
  if (view == nullptr || new_size == nullptr) return kInvalidArgument;
  return view->onSize(new_size);
}

void PlugFrame::run(std::chrono::milliseconds duration, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + duration;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Tested before the deadline, so even a duration of 0 dispatches one round and asks once.
    if (done && done()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    // Rounds down: with 0.4 ms left the wait is 0 and the loop polls until the end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    // Sleeps until a message (timers included) arrives or time is up.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
  }
}

namespace {

constexpr wchar_t kHostWindowClass[] = L"OvrinHostWindow";

void register_host_window_class() {
  // Registration is tried once per process; after a failure, every later call throws as well.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kHostWindowClass;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    return RegisterClassW(&window_class) != 0;
  }();
  if (!registered) throw std::runtime_error("cannot register the host window class");
}

}  // namespace

HostWindow::HostWindow(int width, int height) {
  register_host_window_class();
  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  RECT frame{0, 0, width, height};
  // Grows the client rectangle outwards by the borders and caption, so left and top turn negative
  // and the window's size is the difference of the edges. It needs the same style as the window.
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowExW(0, kHostWindowClass, L"Ovrin test host", style, 0, 0,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) throw std::runtime_error("cannot create the host window");
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  window_ = window;
}

HostWindow::~HostWindow() { DestroyWindow(static_cast<HWND>(window_)); }

}  // namespace Ovrin::hosting
