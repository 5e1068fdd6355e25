#include "framework/editor/X11View.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace OvrinPlug {

namespace {

constexpr unsigned kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;
constexpr long kXEmbedEmbeddedNotify = 0;
constexpr long kXEmbedMapped = 1;

// Errors on our own connections (a host that destroys its window before
// removing the view makes our last requests fail) must not reach Xlib's
// default handler, which ends the process. The handler is process-wide: ours
// is chained in front of the host's while any window of ours is open, passes
// everything else on, and is taken out again before the module can go.
std::vector<Display*>& our_displays() {
  // Never destroyed: the handler may still run at process exit, after static
  // destructors, when a host exits with a view open.
  static std::vector<Display*>& displays = *new std::vector<Display*>;
  return displays;
}
XErrorHandler host_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const auto& ours = our_displays();
  if (std::find(ours.begin(), ours.end(), display) != ours.end()) return 0;
  return host_error_handler != nullptr ? host_error_handler(display, error) : 0;
}

void track_display(Display* display) {
  if (our_displays().empty()) host_error_handler = XSetErrorHandler(on_x_error);
  our_displays().push_back(display);
}

void untrack_display(Display* display) {
  auto& ours = our_displays();
  ours.erase(std::remove(ours.begin(), ours.end(), display), ours.end());
  if (!ours.empty()) return;
  const XErrorHandler current = XSetErrorHandler(host_error_handler);
  // Someone chained in after us: leave theirs in place (it calls ours, which
  // then only forwards).
  if (current != on_x_error) XSetErrorHandler(current);
}

// [main-thread] Records the errors of one connection's requests, in front of
// the handler installed before it, which gets every other connection's; that
// one is put back at the end of the scope.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    active_ = this;
    previous_ = XSetErrorHandler(on_error);
  }
  ~ErrorTrap() {
    const XErrorHandler current = XSetErrorHandler(previous_);
    if (current != on_error) XSetErrorHandler(current);  // chained in after us: keep theirs
    active_ = nullptr;
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits until the server has handled every request so far; true when any
  // of them failed.
  bool failed() {
    XSync(display_, False);
    return failed_;
  }

 private:
  static int on_error(Display* display, XErrorEvent* error) {
    if (active_ != nullptr && display == active_->display_) {
      active_->failed_ = true;
      return 0;
    }
    const XErrorHandler next = active_ != nullptr ? active_->previous_ : nullptr;
    return next != nullptr ? next(display, error) : 0;
  }

  static inline ErrorTrap* active_ = nullptr;
  Display* display_;
  XErrorHandler previous_ = nullptr;
  bool failed_ = false;
};

Modifiers modifiers_of(unsigned state) {
  return {(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & Mod1Mask) != 0};
}

}  // namespace

struct X11View::Native {
  Display* display = nullptr;
  GC gc = nullptr;
  XImage* image = nullptr;
  Atom xembed = 0;
  Atom xembed_info = 0;
};

X11View::X11View(IGraphics& graphics, void* view) : graphics_(graphics), view_(view) {}

X11View::~X11View() { close(); }

bool X11View::open(std::uintptr_t parent, RunLoop& run_loop) {
  if (is_open() || parent == 0) return false;
  if (!graphics_.decode_images()) return false;  // a damaged image refuses the window
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  track_display(display);
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const int width = graphics_.width();
  const int height = graphics_.height();

  XSetWindowAttributes attributes{};
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          KeyPressMask | FocusChangeMask | StructureNotifyMask;
  attributes.colormap = DefaultColormap(display, screen);
  attributes.border_pixel = 0;
  attributes.background_pixel = BlackPixel(display, screen);
  Window window = 0;
  {
    // Xlib answers with an id even when the parent does not exist; only the
    // server knows.
    ErrorTrap trap(display);
    window = XCreateWindow(display, static_cast<Window>(parent), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                           CWEventMask | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    if (trap.failed()) window = 0;
  }
  if (window == 0) {
    XCloseDisplay(display);
    untrack_display(display);
    return false;
  }

  // Not resizable: the window manager (if any ever sees it) is told so.
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  XSetWMNormalHints(display, window, &hints);

  auto* native = new Native;
  native->display = display;
  native->xembed = XInternAtom(display, "_XEMBED", False);
  native->xembed_info = XInternAtom(display, "_XEMBED_INFO", False);
  // XEmbed version 0; MAPPED is left clear for the embedder to decide. The
  // window is mapped by us as well, which hosts that do not embed need.
  const long info[2] = {0, 0};
  XChangeProperty(display, window, native->xembed_info, native->xembed_info, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  native->gc = XCreateGC(display, window, 0, nullptr);

  frame_ = Image(width, height, 0xFF000000u);
  native->image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(frame_.pixels.data()),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  // Our pixels are 0xAARRGGBB words: what a 24- or 32-bit true-colour visual
  // with the usual masks takes as they are.
  const bool usable = native->image != nullptr && native->image->bits_per_pixel == 32 &&
                      visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                      visual->blue_mask == 0xFF;

  display_ = display;
  window_ = window;
  native_ = native;
  run_loop_ = &run_loop;
  const bool registered =
      usable && run_loop.watch_fd(*this, ConnectionNumber(display)) &&
      run_loop.start_timer(*this, static_cast<unsigned>(graphics_.tick_milliseconds()));
  if (!registered) {
    close();
    return false;
  }
  slot_ = graphics_.open_view_slot();
  XMapWindow(display, window);
  XFlush(display);
  pump();
  return true;
}

void X11View::close() {
  if (run_loop_ != nullptr) {
    run_loop_->forget(*this);
    run_loop_ = nullptr;
  }
  // Only a window that opened fully has touched the editor (a closed one may
  // outlive it: the view's last release can take the plug-in with it).
  if (slot_ >= 0) {
    graphics_.close_view_slot(slot_, view_);
    slot_ = -1;
  }
  if (native_ != nullptr) {
    Display* display = native_->display;
    if (native_->image != nullptr) {
      native_->image->data = nullptr;  // the pixels are frame_'s
      XDestroyImage(native_->image);
    }
    if (native_->gc != nullptr) XFreeGC(display, native_->gc);
    if (window_ != 0) XDestroyWindow(display, static_cast<Window>(window_));
    // Errors of the last requests arrive here, while the handler still knows us.
    XSync(display, True);
    XCloseDisplay(display);
    untrack_display(display);
    delete native_;
    native_ = nullptr;
  }
  display_ = nullptr;
  window_ = 0;
}

void X11View::on_run_loop() {
  try {
    pump();
  } catch (...) {
    // An edit the plug-in refused; the host must not see the exception.
  }
}

void X11View::pump() {
  if (native_ == nullptr) return;
  Display* display = native_->display;
  while (native_ != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    handle_event(&event);
  }
  if (native_ == nullptr) return;
  const PixelRect area = graphics_.draw_changes(slot_, frame_);
  if (!area.empty()) present(area);
  XFlush(display);
}

void X11View::present(const PixelRect& area) {
  const PixelRect a = area.intersect(frame_.bounds());
  if (a.empty()) return;
  XPutImage(native_->display, static_cast<Window>(window_), native_->gc, native_->image, a.left,
            a.top, a.left, a.top, static_cast<unsigned>(a.width()),
            static_cast<unsigned>(a.height()));
}

void X11View::handle_event(void* raw) {
  XEvent& event = *static_cast<XEvent*>(raw);
  graphics_.set_event_view(view_);
  switch (event.type) {
    case Expose: {
      const XExposeEvent& e = event.xexpose;
      present({e.x, e.y, e.x + e.width, e.y + e.height});
      break;
    }
    case ButtonPress: {
      const XButtonEvent& e = event.xbutton;
      const Modifiers mods = modifiers_of(e.state);
      if (e.button == Button4 || e.button == Button5) {
        graphics_.mouse_wheel(
            e.x, e.y, e.button == Button4 ? IGraphics::kWheelStep : -IGraphics::kWheelStep, mods);
        break;
      }
      if (e.button == Button1) {
        const bool twice = e.time - last_press_time_ <= kDoubleClickMs &&
                           std::abs(e.x - last_press_x_) <= kDoubleClickSlop &&
                           std::abs(e.y - last_press_y_) <= kDoubleClickSlop;
        if (twice) {
          last_press_time_ = 0;
          last_press_x_ = last_press_y_ = -100;
          graphics_.mouse_double_click(e.x, e.y, mods);
        } else {
          last_press_time_ = e.time;
          last_press_x_ = e.x;
          last_press_y_ = e.y;
          graphics_.mouse_down(e.x, e.y, MouseButton::kLeft, mods);
          // Keys typed into a value box come to the window that has the
          // focus; otherwise the host keeps it.
          if (graphics_.text_entry_open())
            XSetInputFocus(native_->display, static_cast<Window>(window_), RevertToParent, e.time);
        }
      } else if (e.button == Button3) {
        graphics_.mouse_down(e.x, e.y, MouseButton::kRight, mods);
      } else if (e.button == Button2) {
        graphics_.mouse_down(e.x, e.y, MouseButton::kMiddle, mods);
      }
      break;
    }
    case ButtonRelease: {
      const XButtonEvent& e = event.xbutton;
      if (e.button == Button1)
        graphics_.mouse_up(e.x, e.y, MouseButton::kLeft, modifiers_of(e.state));
      break;
    }
    case MotionNotify: {
      const XMotionEvent& e = event.xmotion;
      graphics_.mouse_move(e.x, e.y, modifiers_of(e.state));
      break;
    }
    case KeyPress: {
      char text[8] = {};
      KeySym sym = NoSymbol;
      const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
      Key key = Key::kOther;
      char character = 0;
      if (sym == XK_Return || sym == XK_KP_Enter)
        key = Key::kEnter;
      else if (sym == XK_Escape)
        key = Key::kEscape;
      else if (sym == XK_BackSpace)
        key = Key::kBackspace;
      else if (length == 1 && static_cast<unsigned char>(text[0]) >= 0x20) {
        key = Key::kCharacter;
        character = text[0];
      }
      graphics_.key_down(key, character, modifiers_of(event.xkey.state));
      break;
    }
    case FocusOut:
      // Pointer-following focus leaving (NotifyPointer) is no real loss: it
      // comes right when the window takes the focus for a value box.
      if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer &&
          event.xfocus.detail != NotifyInferior)
        graphics_.focus_lost();
      break;
    case ClientMessage:
      if (event.xclient.message_type == native_->xembed &&
          event.xclient.data.l[1] == kXEmbedEmbeddedNotify) {
        const long info[2] = {0, kXEmbedMapped};
        XChangeProperty(native_->display, static_cast<Window>(window_), native_->xembed_info,
                        native_->xembed_info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
      }
      break;
    default:
      break;
  }
}

}  // namespace OvrinPlug
