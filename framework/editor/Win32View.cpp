#include "framework/editor/Win32View.h"

#include <windows.h>
#include <windowsx.h>

#include <mutex>

#include "framework/editor/Win32Bitmap.h"
#include "framework/editor/Win32Resource.h"

namespace OvrinPlug {
namespace {

constexpr wchar_t kClassName[] = L"OvrinEditorWindow";
constexpr UINT_PTR kTimerId = 1;

HWND as_window(std::uintptr_t window) { return reinterpret_cast<HWND>(window); }

// Windows of one module share its class; the count lets the last one out
// unregister it, so that nothing of ours outlives the editors.
std::mutex& class_mutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}
int g_class_users = 0;  // guarded by class_mutex()

Modifiers modifiers_of(WPARAM key_state) {
  return {(key_state & MK_SHIFT) != 0, (key_state & MK_CONTROL) != 0, GetKeyState(VK_MENU) < 0};
}

Modifiers current_modifiers() {
  return {GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0};
}

void blit(HDC dc, const Image& frame) {
  const BITMAPINFO info = top_down_bitmap(frame.width, frame.height);
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(frame.width), static_cast<DWORD>(frame.height), 0,
                    0, 0, static_cast<UINT>(frame.height), frame.pixels.data(), &info,
                    DIB_RGB_COLORS);
}

}  // namespace

struct Win32View::Procedure {
  static bool acquire_class(HMODULE module) {
    const std::lock_guard lock(class_mutex());
    if (g_class_users == 0) {
      WNDCLASSEXW spec{};
      spec.cbSize = sizeof spec;
      spec.style = CS_DBLCLKS;  // double clicks arrive as their own message
      spec.lpfnWndProc = &Procedure::run;
      spec.hInstance = module;
      spec.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow, shared
      spec.lpszClassName = kClassName;
      if (RegisterClassExW(&spec) == 0) return false;
    }
    ++g_class_users;
    return true;
  }

  static void release_class(HMODULE module) {
    const std::lock_guard lock(class_mutex());
    if (g_class_users > 0 && --g_class_users == 0) UnregisterClassW(kClassName, module);
  }

  static LRESULT CALLBACK run(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* self =
          static_cast<Win32View*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
      self->window_ = reinterpret_cast<std::uintptr_t>(window);
    }
    auto* self = reinterpret_cast<Win32View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      std::intptr_t result = 0;
      try {
        if (self->handle(message, wparam, lparam, result)) return result;
      } catch (...) {
        // An edit the plug-in refused; the host's message loop must not see it.
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

Win32View::Win32View(IGraphics& graphics, void* view) : graphics_(graphics), view_(view) {}

Win32View::~Win32View() { close(); }

bool Win32View::open(std::uintptr_t parent) {
  HWND host = as_window(parent);
  if (is_open() || parent == 0 || !IsWindow(host)) return false;
  if (!graphics_.decode_images()) return false;  // a damaged image refuses the window
  auto* module = static_cast<HMODULE>(
      graphics_.module_handle() != nullptr ? graphics_.module_handle() : own_module());
  if (module == nullptr || !Procedure::acquire_class(module)) return false;
  module_ = module;

  // The first frame is drawn before the window shows, so it never shows empty.
  const int width = graphics_.width();
  const int height = graphics_.height();
  frame_ = Image(width, height, 0xFF000000u);
  slot_ = graphics_.open_view_slot();
  graphics_.draw_changes(slot_, frame_);

  // A plain child: no caption or sizing border, so it keeps the editor's size.
  if (CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
                      height, host, nullptr, module, this) == nullptr ||
      SetTimer(as_window(window_), kTimerId, static_cast<UINT>(graphics_.tick_milliseconds()),
               nullptr) == 0) {
    close();
    return false;
  }
  return true;
}

void Win32View::close() {
  if (window_ != 0) {
    HWND window = as_window(window_);
    KillTimer(window, kTimerId);
    DestroyWindow(window);  // WM_NCDESTROY forgets it
    forget_window();        // in case the window was not ours to destroy
  }
  if (slot_ >= 0) {
    graphics_.close_view_slot(slot_, view_);
    slot_ = -1;
  }
  if (module_ != nullptr) {
    Procedure::release_class(static_cast<HMODULE>(module_));
    module_ = nullptr;
  }
  capturing_ = false;
  focus_before_entry_ = 0;
  frame_ = Image();
}

void Win32View::forget_window() {
  if (window_ == 0) return;
  SetWindowLongPtrW(as_window(window_), GWLP_USERDATA, 0);
  window_ = 0;
}

void Win32View::tick() {
  const PixelRect area = graphics_.draw_changes(slot_, frame_);
  if (area.empty()) return;
  HWND window = as_window(window_);
  if (HDC dc = GetDC(window)) {
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    blit(dc, frame_);
    ReleaseDC(window, dc);
  }
}

void Win32View::paint() {
  HWND window = as_window(window_);
  PAINTSTRUCT paint{};
  if (HDC dc = BeginPaint(window, &paint)) {
    blit(dc, frame_);  // the update region clips it
    EndPaint(window, &paint);
  }
}

void Win32View::return_focus() {
  if (focus_before_entry_ == 0 || graphics_.text_entry_open()) return;
  HWND before = as_window(focus_before_entry_);
  focus_before_entry_ = 0;
  if (GetFocus() == as_window(window_) && IsWindow(before)) SetFocus(before);
}

bool Win32View::handle(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                       std::intptr_t& result) {
  HWND window = as_window(window_);
  const int x = GET_X_LPARAM(lparam);
  const int y = GET_Y_LPARAM(lparam);
  result = 0;
  switch (message) {
    case WM_NCDESTROY:
      forget_window();
      return false;
    case WM_ERASEBKGND:
      result = 1;  // every pixel is painted from the frame
      return true;
    case WM_PAINT:
      paint();
      return true;
    case WM_TIMER:
      if (wparam != kTimerId) return false;
      tick();
      return true;
    case WM_GETDLGCODE:
      // Hosts that run dialog navigation must leave Enter and Escape to a value box.
      result = DLGC_WANTALLKEYS | DLGC_WANTCHARS;
      return true;
    default:
      break;
  }

  graphics_.set_event_view(view_);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      capturing_ = true;
      SetCapture(window);
      if (message == WM_LBUTTONDBLCLK)
        graphics_.mouse_double_click(x, y, modifiers_of(wparam));
      else
        graphics_.mouse_down(x, y, MouseButton::kLeft, modifiers_of(wparam));
      // Keys typed into a value box come to the window that has the focus;
      // otherwise the host keeps it.
      if (graphics_.text_entry_open() && GetFocus() != window) {
        HWND before = SetFocus(window);
        if (focus_before_entry_ == 0)
          focus_before_entry_ = reinterpret_cast<std::uintptr_t>(before);
      }
      break;
    case WM_LBUTTONUP:
      if (capturing_) {
        capturing_ = false;
        ReleaseCapture();
      }
      graphics_.mouse_up(x, y, MouseButton::kLeft, modifiers_of(wparam));
      break;
    case WM_CAPTURECHANGED:
      // Capture taken away mid-drag (a host dialog, Alt+Tab): the edit ends.
      if (capturing_ && reinterpret_cast<HWND>(lparam) != window) {
        capturing_ = false;
        graphics_.mouse_up(0, 0, MouseButton::kLeft, current_modifiers());
      }
      break;
    case WM_MOUSEMOVE:
      graphics_.mouse_move(x, y, modifiers_of(wparam));
      break;
    case WM_RBUTTONDOWN:
      graphics_.mouse_down(x, y, MouseButton::kRight, modifiers_of(wparam));
      break;
    case WM_MBUTTONDOWN:
      graphics_.mouse_down(x, y, MouseButton::kMiddle, modifiers_of(wparam));
      break;
    case WM_MOUSEWHEEL: {
      POINT point{x, y};  // screen coordinates for this message
      ScreenToClient(window, &point);
      graphics_.mouse_wheel(point.x, point.y, GET_WHEEL_DELTA_WPARAM(wparam),
                            modifiers_of(GET_KEYSTATE_WPARAM(wparam)));
      break;
    }
    case WM_KEYDOWN: {
      Key key = Key::kOther;
      if (wparam == VK_RETURN)
        key = Key::kEnter;
      else if (wparam == VK_ESCAPE)
        key = Key::kEscape;
      else if (wparam == VK_BACK)
        key = Key::kBackspace;
      // Printable keys arrive once more as WM_CHAR, with the character.
      if (key == Key::kOther || !graphics_.key_down(key, 0, current_modifiers())) return false;
      break;
    }
    case WM_CHAR:
      if (wparam < 0x20 || wparam > 0x7E) return true;  // Enter, Escape, Backspace: done above
      if (!graphics_.key_down(Key::kCharacter, static_cast<char>(wparam), current_modifiers()))
        return false;
      break;
    case WM_KILLFOCUS:
      graphics_.focus_lost();
      break;
    default:
      return false;
  }
  return_focus();
  return true;
}

}  // namespace OvrinPlug
