// The editor: a fixed-size panel of controls drawn in order, the values they
// show, and the mouse and keyboard behaviour that turns into parameter edits.
// It knows nothing of windows or formats: a platform view (X11View on Linux,
// Win32View on Windows) feeds it events in window pixels and shows what
// render() draws; tests drive it directly. Tags: framework/core/Threads.h.
//
// Threads: show_parameter_value may come from any thread (the audio thread
// during processing) and only stores; everything else is [main-thread].
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/core/EditorModel.h"
#include "framework/core/EditorHost.h"
#include "framework/editor/Image.h"
#include "framework/editor/Text.h"

namespace OvrinPlug {

class IGraphics;

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool fine() const { return shift || ctrl; }
};

enum class MouseButton { kLeft, kMiddle, kRight };

enum class DragAxis { kVertical, kHorizontal };

// Keys the editor acts on besides printable characters.
enum class Key { kCharacter, kBackspace, kEnter, kEscape, kOther };

class IControl {
 public:
  IControl(IGraphics& graphics, PixelRect rect, int parameter = -1);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  const PixelRect& rect() const { return rect_; }
  int parameter() const { return parameter_; }
  // [any-thread] The normalised value shown, in [0, 1]; 0 at first.
  double value() const { return value_.load(std::memory_order_relaxed); }
  // [any-thread] The first value the control received, 0 before any.
  double reset_value() const { return reset_value_.load(std::memory_order_relaxed); }
  // [any-thread; no allocation] A value from the plug-in: stored, redrawn at
  // the next tick; the first one also becomes the reset value.
  void show_value(double normalized);
  // [main-thread] Takes the redraw request, if any.
  bool take_dirty() { return dirty_.exchange(false, std::memory_order_acq_rel); }
  void mark_dirty() { dirty_.store(true, std::memory_order_release); }

  // [main-thread] Draws into the panel image; only pixels inside `clip` change.
  virtual void draw(Image& target, const PixelRect& clip) = 0;
  // [main-thread] Decodes the control's images if not yet done; false when one
  // cannot be decoded.
  virtual bool decode_images() const { return true; }

  // [main-thread] Mouse, in window pixels. The defaults do nothing.
  virtual void on_mouse_down(int x, int y, const Modifiers& mods);
  virtual void on_mouse_drag(int x, int y, int dx, int dy, const Modifiers& mods);
  virtual void on_mouse_double_click(int x, int y, const Modifiers& mods);
  virtual void on_mouse_wheel(int x, int y, const Modifiers& mods, double delta);

 protected:
  friend class IGraphics;
  // A change made by the user: stored, redrawn and sent through the editor host.
  void set_value_from_user(double normalized);
  IGraphics& graphics() const { return graphics_; }

 private:
  IGraphics& graphics_;
  PixelRect rect_;
  int parameter_;
  std::atomic<double> value_{0.0};
  std::atomic<double> reset_value_{0.0};
  std::atomic<bool> has_value_{false};
  std::atomic<bool> dirty_{true};
};

// A whole image, or one frame of a strip chosen by the value.
class IBitmapControl : public IControl {
 public:
  IBitmapControl(IGraphics& graphics, int x, int y, BitmapStrip strip, int parameter = -1);
  const BitmapStrip& strip() const { return strip_; }
  void draw(Image& target, const PixelRect& clip) override;
  bool decode_images() const override { return strip_.decode(); }

 private:
  BitmapStrip strip_;
};

// A control turned by dragging along one axis; the wheel and double click too.
class IKnobControl : public IControl {
 public:
  IKnobControl(IGraphics& graphics, PixelRect rect, int parameter,
               DragAxis axis = DragAxis::kVertical, double drag_divisor = 4.0);
  DragAxis drag_axis() const { return axis_; }
  double drag_divisor() const { return divisor_; }

  void on_mouse_drag(int x, int y, int dx, int dy, const Modifiers& mods) override;
  void on_mouse_double_click(int x, int y, const Modifiers& mods) override;
  void on_mouse_wheel(int x, int y, const Modifiers& mods, double delta) override;

 private:
  DragAxis axis_;
  double divisor_;
};

// A knob drawn as the frame of a strip that its value chooses.
class IKnobMultiControl : public IKnobControl {
 public:
  // The rectangle is (x, y) and one frame's size.
  IKnobMultiControl(IGraphics& graphics, int x, int y, int parameter, BitmapStrip strip,
                    DragAxis axis = DragAxis::kVertical, double drag_divisor = 4.0);
  const BitmapStrip& strip() const { return strip_; }
  void draw(Image& target, const PixelRect& clip) override;
  bool decode_images() const override { return strip_.decode(); }

 private:
  BitmapStrip strip_;
};

// A strip knob with its value and unit written under it; a press on the text
// opens a box to type a value into.
class IKnobMultiControlText : public IKnobControl {
 public:
  static constexpr int kTextHeight = 20;

  IKnobMultiControlText(IGraphics& graphics, PixelRect rect, int parameter, BitmapStrip strip,
                        TextStyle style, std::string unit_label,
                        DragAxis axis = DragAxis::kVertical, double drag_divisor = 4.0);
  const BitmapStrip& strip() const { return strip_; }
  const TextStyle& text_style() const { return style_; }
  const std::string& unit_label() const { return unit_label_; }
  // The frame's place: the top-left frame-sized part of the rectangle.
  PixelRect knob_image_area() const;
  // The bottom 20 pixels of the rectangle.
  PixelRect value_text_area() const;
  // The text drawn under the knob: the value text, a space and the unit label
  // when there is one.
  std::string value_text() const;

  void draw(Image& target, const PixelRect& clip) override;
  bool decode_images() const override { return strip_.decode(); }
  void on_mouse_down(int x, int y, const Modifiers& mods) override;

 private:
  BitmapStrip strip_;
  TextStyle style_;
  std::string unit_label_;
};

class IGraphics : public EditorModel {
 public:
  static constexpr int kEntryMaxLength = 7;
  static constexpr int kWheelStep = 120;  // one notch of a wheel

  // `module_handle`: the module whose resources hold the images and whose
  // windows the editor opens (an HMODULE on Windows); null when unknown.
  IGraphics(EditorHost& host, int width, int height, int frames_per_second,
            void* module_handle = nullptr);
  ~IGraphics() override;

  int width() const { return width_; }
  int height() const { return height_; }
  int frames_per_second() const { return fps_; }
  int tick_milliseconds() const { return 1000 / fps_; }
  EditorHost& host() const { return host_; }
  void* module_handle() const { return module_handle_; }

  // ---- Building [main-thread & creating; before install_editor] ----

  // A PNG strip of `frames` frames stacked top to bottom, sized from the PNG's
  // header; its pixels are decoded when first drawn (decode_images). Throws
  // std::runtime_error when the header is no PNG's or the frames do not divide
  // the height. `png` must outlive the strip (a module resource does).
  static BitmapStrip load_strip_image(std::span<const unsigned char> png, int frames);
  // A one-frame image drawn whole at (0, 0), first in the control list.
  IControl* add_background(BitmapStrip image);
  // Adds at the end: drawn after, and hit before, every earlier control.
  IControl* add_control(std::unique_ptr<IControl> control);
  std::span<const std::unique_ptr<IControl>> controls() const { return controls_; }

  // ---- Values ----

  // [any-thread; no allocation] Every control bound to `index` takes the value.
  void show_parameter_value(int index, double normalized) override;

  // ---- Drawing [main-thread] ----

  // Decodes every control's images not yet decoded (images are shared, so
  // once per process); false when one cannot be decoded. A view calls this
  // before it opens; drawing decodes on its own too, and a damaged image
  // draws nothing.
  bool decode_images() const;
  // Draws every control, then the entry box, inside `clip`.
  void draw(Image& target, const PixelRect& clip);
  // The whole panel, as a fresh image.
  Image render();
  // Each open window keeps its own account of what changed: a slot, whose
  // first area is the whole panel. Slots of closed windows are reused.
  int open_view_slot();
  void close_view_slot(int slot);
  // The window `view` that had the slot closes: when events last came from
  // it, a value box it showed goes with it.
  void close_view_slot(int slot, void* view);
  // The area that changed since the slot's last call (empty when nothing
  // did); a tick of the window asks, then redraws that area.
  PixelRect take_dirty_area(int slot);
  // [main-thread] A window's tick: takes the slot's changed area, draws it into
  // `frame` and returns it for the window to show (empty when nothing changed).
  PixelRect draw_changes(int slot, Image& frame);
  // Every window redraws `area` at its next tick.
  void invalidate(const PixelRect& area);

  // ---- Input [main-thread], window pixels. The view dispatching an event names
  // itself first, for the host's context menu. ----

  void set_event_view(void* view) { event_view_ = view; }
  void* event_view() const { return event_view_; }
  void mouse_down(int x, int y, MouseButton button, const Modifiers& mods);
  void mouse_move(int x, int y, const Modifiers& mods);
  void mouse_up(int x, int y, MouseButton button, const Modifiers& mods);
  void mouse_double_click(int x, int y, const Modifiers& mods);
  // `delta` in wheel units, kWheelStep per notch, positive away from the user.
  void mouse_wheel(int x, int y, int delta, const Modifiers& mods);
  // True when the key was used (the entry box takes keys only while open).
  bool key_down(Key key, char character, const Modifiers& mods);
  void focus_lost();

  // The last control whose rectangle holds the point, or null.
  IControl* control_at(int x, int y) const;

  // ---- Value entry box [main-thread] ----

  void open_text_entry(IKnobMultiControlText& control);
  bool text_entry_open() const { return entry_control_ != nullptr; }
  const std::string& text_entry() const { return entry_text_; }
  bool text_entry_selected() const { return entry_selected_; }
  // Takes the typed value (if it differs from the control's) and closes.
  void confirm_text_entry();
  void cancel_text_entry();

 private:
  void draw_text_entry(Image& target, const PixelRect& clip);
  // The control a press at (x, y) goes to, or null. A press outside an open
  // entry box confirms the box first; a press inside it is the box's own.
  IControl* pressed_control(int x, int y);
  // The control takes the left button's drag; a bound parameter's edit begins.
  void capture(IControl& control, int x, int y);

  EditorHost& host_;
  void* module_handle_;
  int width_;
  int height_;
  int fps_;
  std::vector<std::unique_ptr<IControl>> controls_;
  struct ViewSlot {
    bool open = false;
    PixelRect pending;
  };
  // Moves the controls' redraw requests into every open slot.
  void collect_dirty_controls();
  std::vector<ViewSlot> view_slots_;
  void* event_view_ = nullptr;

  IControl* captured_ = nullptr;  // pressed with the left button
  int last_x_ = 0;
  int last_y_ = 0;

  IKnobMultiControlText* entry_control_ = nullptr;
  std::string entry_text_;
  bool entry_selected_ = false;
};

}  // namespace OvrinPlug
