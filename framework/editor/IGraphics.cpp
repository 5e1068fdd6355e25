/*
 * Keeps a panel of controls, redraws the parts that changed and turns mouse, wheel and typed input
 * into parameter edits. Values from the plug-in are stored in the controls and raise a redraw
 * flag; a window's tick gathers the flags into every open slot, then draws its own slot's area.
 * Input goes to the topmost control under the pointer, whose changes reach the host through
 * set_value_from_user. IGraphics puts begin_edit and end_edit around them: from press to release
 * for a drag, within one call for the wheel and typed text.
 */
#include "framework/editor/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace OvrinPlug {
namespace {

// NaN passes through both comparisons unchanged, so callers reject it first.
double clamp_unit(double n) { return std::min(std::max(n, 0.0), 1.0); }

bool accepted_in_entry(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

// ---- IControl ----

IControl::IControl(IGraphics& graphics, PixelRect rect, int parameter)
    : graphics_(graphics), rect_(rect), parameter_(parameter) {}

// The exchange lets exactly one caller see "no value yet", even when threads race, so the reset
// value is set once. The value is stored before mark_dirty's release, so the thread that takes the
// flag also sees the value.
void IControl::show_value(double normalized) {
  if (std::isnan(normalized)) return;
  const double n = clamp_unit(normalized);
  if (!has_value_.exchange(true, std::memory_order_acq_rel))
    reset_value_.store(n, std::memory_order_relaxed);
  value_.store(n, std::memory_order_relaxed);
  mark_dirty();
}

// Leaves has_value_ alone, so a user's change never becomes the reset value. An unbound control
// changes only on screen. The begin_edit and end_edit around the report are the business of the
// IGraphics method that dispatched the input.
void IControl::set_value_from_user(double normalized) {
  if (std::isnan(normalized)) return;
  const double n = clamp_unit(normalized);
  value_.store(n, std::memory_order_relaxed);
  mark_dirty();
  if (parameter_ >= 0) graphics_.host().edit_parameter(parameter_, n);
}

void IControl::on_mouse_down(int, int, const Modifiers&) {}
void IControl::on_mouse_drag(int, int, int, int, const Modifiers&) {}
void IControl::on_mouse_double_click(int, int, const Modifiers&) {}
void IControl::on_mouse_wheel(int, int, const Modifiers&, double) {}

// ---- IBitmapControl ----

IBitmapControl::IBitmapControl(IGraphics& graphics, int x, int y, BitmapStrip strip, int parameter)
    : IControl(graphics, {x, y, x + strip.frame_width(), y + strip.frame_height()}, parameter),
      strip_(std::move(strip)) {}

void IBitmapControl::draw(Image& target, const PixelRect& clip) {
  if (!strip_.image) return;
  blend(target, *strip_.image, strip_.frame_rect(strip_.frame_for(value())), rect().left,
        rect().top, clip);
}

// ---- ISwitchControl ----

ISwitchControl::ISwitchControl(IGraphics& graphics, int x, int y, BitmapStrip strip, int parameter)
    : IBitmapControl(graphics, x, y, std::move(strip), parameter) {}

void ISwitchControl::on_mouse_down(int, int, const Modifiers&) {
  // At least 2, so that the division by frames - 1 below cannot be by zero.
  const int frames = std::max(strip().frames, 2);
  const int next = (strip().frame_for(value()) + 1) % frames;
  // Spreads the frames evenly over [0, 1]: with 3 frames the values are 0, 0.5 and 1, and the step
  // after the last frame wraps to 0.
  set_value_from_user(static_cast<double>(next) / (frames - 1));
}

// ---- IKnobControl ----

IKnobControl::IKnobControl(IGraphics& graphics, PixelRect rect, int parameter, DragAxis axis,
                           double drag_divisor)
    : IControl(graphics, rect, parameter), axis_(axis), divisor_(drag_divisor) {}

// The movement is taken as a share of the control's size, then divided by the divisor. On a
// control 40 pixels high with divisor 4, dy = -8 gives -8 / -40 / 4 = 0.05, so the full range
// takes 160 pixels; in fine mode the same move gives 0.005. Each step adds to the clamped value,
// so movement past an end is not remembered and turning back acts at once.
void IKnobControl::on_mouse_drag(int, int, int dx, int dy, const Modifiers& mods) {
  const double g = mods.fine() ? divisor_ * 10.0 : divisor_;
  // Upward (negative dy) and rightward movement increase the value.
  const double step = axis_ == DragAxis::kVertical
                          ? static_cast<double>(dy) / (rect().top - rect().bottom) / g
                          : static_cast<double>(dx) / (rect().right - rect().left) / g;
  set_value_from_user(value() + step);
}

void IKnobControl::on_mouse_double_click(int, int, const Modifiers&) {
  set_value_from_user(reset_value());
}

void IKnobControl::on_mouse_wheel(int, int, const Modifiers& mods, double delta) {
  // Whole notches only, rounded toward zero: 180 units count as one notch and -60 as none.
  const double notches = std::trunc(delta / IGraphics::kWheelStep);
  if (notches == 0.0) return;
  set_value_from_user(value() + (mods.fine() ? 0.001 : 0.01) * notches);
}

// ---- IKnobMultiControl ----

IKnobMultiControl::IKnobMultiControl(IGraphics& graphics, int x, int y, int parameter,
                                     BitmapStrip strip, DragAxis axis, double drag_divisor)
    : IKnobControl(graphics, {x, y, x + strip.frame_width(), y + strip.frame_height()}, parameter,
                   axis, drag_divisor),
      strip_(std::move(strip)) {}

void IKnobMultiControl::draw(Image& target, const PixelRect& clip) {
  if (!strip_.image) return;
  blend(target, *strip_.image, strip_.frame_rect(strip_.frame_for(value())), rect().left,
        rect().top, clip);
}

// ---- IKnobMultiControlText ----

IKnobMultiControlText::IKnobMultiControlText(IGraphics& graphics, PixelRect rect, int parameter,
                                             BitmapStrip strip, TextStyle style,
                                             std::string unit_label, DragAxis axis,
                                             double drag_divisor)
    : IKnobControl(graphics, rect, parameter, axis, drag_divisor),
      strip_(std::move(strip)),
      style_(std::move(style)),
      unit_label_(std::move(unit_label)) {}

PixelRect IKnobMultiControlText::knob_image_area() const {
  return {rect().left, rect().top, rect().left + strip_.frame_width(),
          rect().top + strip_.frame_height()};
}

PixelRect IKnobMultiControlText::value_text_area() const {
  // Measured up from the bottom edge, independent of the strip: in a rectangle from y 0 to 80 the
  // text takes 60 to 80. The knob image stays clear of it only if the rectangle is at least one
  // frame plus kTextHeight high.
  return {rect().left, rect().bottom - kTextHeight, rect().right, rect().bottom};
}

std::string IKnobMultiControlText::value_text() const {
  // Zeroed, so an unbound control yields an empty text rather than stray bytes.
  char text[64] = {};
  if (parameter() >= 0) graphics().host().parameter_text(parameter(), text, sizeof text);
  std::string t = text;
  if (!unit_label_.empty()) t += " " + unit_label_;
  return t;
}

void IKnobMultiControlText::draw(Image& target, const PixelRect& clip) {
  if (strip_.image) {
    const PixelRect area = knob_image_area();
    blend(target, *strip_.image, strip_.frame_rect(strip_.frame_for(value())), area.left, area.top,
          clip);
  }
  const std::string text = value_text();
  if (!text.empty()) draw_text(target, style_, text, value_text_area(), style_.colour, clip);
}

// A press beside the text sends the current value again unchanged; turning starts with the drag
// that follows.
void IKnobMultiControlText::on_mouse_down(int x, int y, const Modifiers&) {
  if (value_text_area().contains(x, y))
    graphics().open_text_entry(*this);
  else
    set_value_from_user(value());
}

// ---- IGraphics ----

IGraphics::IGraphics(EditorHost& host, int width, int height, int frames_per_second,
                     void* module_handle)
    : host_(host),
      module_handle_(module_handle),
      width_(width),
      height_(height),
      fps_(std::max(frames_per_second, 1)) {}

IGraphics::~IGraphics() = default;

BitmapStrip IGraphics::load_strip_image(std::span<const unsigned char> png, int frames) {
  const std::optional<PixelSize> size = png_size(png);
  if (!size) throw std::runtime_error("editor image is not a PNG");
  // Testing frames < 1 first also keeps the remainder from dividing by zero. A height of 300
  // passes with 3 frames and throws with 7.
  if (frames < 1 || size->height % frames != 0)
    throw std::runtime_error("editor image does not divide into its frames");
  BitmapStrip strip;
  strip.width = size->width;
  strip.height = size->height;
  strip.frames = frames;
  strip.image = LazyImage(png, *size);
  return strip;
}

bool IGraphics::decode_images() const {
  bool usable = true;
  // The call stands before "&& usable" so that one failure does not stop the remaining controls
  // from being decoded.
  for (const auto& control : controls_) usable = control->decode_images() && usable;
  return usable;
}

IControl* IGraphics::add_background(BitmapStrip image) {
  auto control = std::make_unique<IBitmapControl>(*this, 0, 0, std::move(image));
  IControl* raw = control.get();
  // At the front, so it is drawn beneath everything and hit last. The controls themselves live on
  // the heap, so pointers to them survive the shift; a second background would go under the first.
  controls_.insert(controls_.begin(), std::move(control));
  return raw;
}

IControl* IGraphics::add_control(std::unique_ptr<IControl> control) {
  controls_.push_back(std::move(control));
  return controls_.back().get();
}

// Unbound controls carry parameter -1, so without this check an index of -1 would set all of them.
// The list is walked without a lock, so controls must not be added while another thread may call
// this.
void IGraphics::show_parameter_value(int index, double normalized) {
  if (index < 0) return;
  for (const auto& control : controls_)
    if (control->parameter() == index) control->show_value(normalized);
}

// Every control touching the clip is drawn again from the bottom up, so see-through images blend
// over a fresh background instead of over their own last drawing. The entry box comes last to lie
// on top.
void IGraphics::draw(Image& target, const PixelRect& clip) {
  for (const auto& control : controls_)
    if (!control->rect().intersect(clip).empty()) control->draw(target, clip);
  if (entry_control_ != nullptr) draw_text_entry(target, clip);
}

Image IGraphics::render() {
  Image image(width_, height_, 0xFF000000u);
  draw(image, image.bounds());
  return image;
}

// Takes the first closed slot or appends one. Slots are never erased, so the numbers held by other
// windows stay valid.
int IGraphics::open_view_slot() {
  std::size_t slot = 0;
  while (slot < view_slots_.size() && view_slots_[slot].open) ++slot;
  if (slot == view_slots_.size()) view_slots_.emplace_back();
  view_slots_[slot] = {true, {0, 0, width_, height_}};
  return static_cast<int>(slot);
}

void IGraphics::close_view_slot(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < view_slots_.size())
    view_slots_[static_cast<std::size_t>(slot)].open = false;
}

// The slot is closed first, so the redraw requested by cancel_text_entry goes only to windows
// still open. The box is cancelled, not confirmed, so closing a window sends no edit. Forgetting
// the view keeps a later context menu from being given a closed window.
void IGraphics::close_view_slot(int slot, void* view) {
  close_view_slot(slot);
  if (event_view_ != view) return;
  cancel_text_entry();
  event_view_ = nullptr;
}

// Each slot holds a single rectangle, so two distant changes grow into the box around both.
void IGraphics::invalidate(const PixelRect& area) {
  for (ViewSlot& slot : view_slots_)
    if (slot.open) slot.pending = slot.pending.united(area);
}

// A control has one redraw flag but there may be several windows. Whichever ticks first takes the
// flag, so the area must go to all open slots here or the others would miss the change. on_tick
// runs before the flag is taken, so a redraw it asks for is caught in the same pass.
void IGraphics::collect_dirty_controls() {
  for (const auto& control : controls_) {
    control->on_tick();
    if (control->take_dirty()) invalidate(control->rect());
  }
}

PixelRect IGraphics::take_dirty_area(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= view_slots_.size()) return {};
  collect_dirty_controls();
  ViewSlot& s = view_slots_[static_cast<std::size_t>(slot)];
  // Cut to the panel, since a control or a caller of invalidate may name an area reaching past its
  // edges.
  const PixelRect area = s.pending.intersect({0, 0, width_, height_});
  s.pending = {};
  return area;
}

// Only the changed area is painted, so the caller must pass the same frame at each tick. A new
// slot starts with the whole panel pending, which fills the frame the first time.
PixelRect IGraphics::draw_changes(int slot, Image& frame) {
  const PixelRect area = take_dirty_area(slot);
  if (!area.empty()) draw(frame, area);
  return area;
}

// Searched from the end, the reverse of the drawing order, so the control seen on top gets the
// event.
IControl* IGraphics::control_at(int x, int y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if ((*it)->rect().contains(x, y)) return it->get();
  return nullptr;
}

// The box is confirmed before the new control is looked up and captured, so the typed value's edit
// has ended before the next one begins.
IControl* IGraphics::pressed_control(int x, int y) {
  if (entry_control_ != nullptr) {
    if (entry_control_->value_text_area().contains(x, y)) return nullptr;
    confirm_text_entry();
  }
  return control_at(x, y);
}

// Opens an edit that mouse_up closes, so a whole drag reaches the host as one edit. The stored
// position is the base for the first movement.
void IGraphics::capture(IControl& control, int x, int y) {
  captured_ = &control;
  last_x_ = x;
  last_y_ = y;
  if (control.parameter() >= 0) host_.begin_edit(control.parameter());
}

void IGraphics::mouse_down(int x, int y, MouseButton button, const Modifiers& mods) {
  // Runs for every button, so even a middle press outside the box confirms it.
  IControl* control = pressed_control(x, y);
  if (control == nullptr) return;
  if (button == MouseButton::kRight) {
    if (control->parameter() >= 0)
      host_.popup_parameter_menu(control->parameter(), x, y, event_view_);
    return;
  }
  if (button != MouseButton::kLeft) return;
  capture(*control, x, y);
  control->on_mouse_down(x, y, mods);
}

void IGraphics::mouse_double_click(int x, int y, const Modifiers& mods) {
  IControl* control = pressed_control(x, y);
  if (control == nullptr) return;
  // Captured like a single press, so the release that follows ends the edit begun here.
  capture(*control, x, y);
  control->on_mouse_double_click(x, y, mods);
}

void IGraphics::mouse_move(int x, int y, const Modifiers& mods) {
  // The captured control keeps receiving movement after the pointer has left its rectangle.
  if (captured_ == nullptr) return;
  const int dx = x - last_x_;
  const int dy = y - last_y_;
  last_x_ = x;
  last_y_ = y;
  if (dx != 0 || dy != 0) captured_->on_mouse_drag(x, y, dx, dy, mods);
}

void IGraphics::mouse_up(int, int, MouseButton button, const Modifiers&) {
  if (button != MouseButton::kLeft || captured_ == nullptr) return;
  if (captured_->parameter() >= 0) host_.end_edit(captured_->parameter());
  captured_ = nullptr;
}

void IGraphics::mouse_wheel(int x, int y, int delta, const Modifiers& mods) {
  // The wheel only closes an open box and drops the typed text; no value changes.
  if (entry_control_ != nullptr) {
    cancel_text_entry();
    return;
  }
  IControl* control = control_at(x, y);
  // Integer division: less than one notch, such as 60 / 120, gives 0 and returns before the host
  // sees an edit with nothing in it.
  if (control == nullptr || control->parameter() < 0 || delta / kWheelStep == 0) return;
  host_.begin_edit(control->parameter());
  control->on_mouse_wheel(x, y, mods, static_cast<double>(delta));
  host_.end_edit(control->parameter());
}

bool IGraphics::key_down(Key key, char character, const Modifiers&) {
  if (entry_control_ == nullptr) return false;
  switch (key) {
    case Key::kEnter:
      confirm_text_entry();
      return true;
    case Key::kEscape:
      cancel_text_entry();
      return true;
    case Key::kBackspace:
      // While the text is selected, as it is right after opening, Backspace removes all of it;
      // later it removes one character.
      if (entry_selected_)
        entry_text_.clear();
      else if (!entry_text_.empty())
        entry_text_.pop_back();
      entry_selected_ = false;
      break;
    case Key::kCharacter:
      // Checked before the selection is cleared, so a refused character leaves the text and its
      // selection as they were.
      if (!accepted_in_entry(character)) return false;
      if (entry_selected_) entry_text_.clear();
      entry_selected_ = false;
      // Comes after the clearing, so typing over a selected text of full length is accepted.
      if (static_cast<int>(entry_text_.size()) >= kEntryMaxLength) return false;
      entry_text_.push_back(character);
      break;
    case Key::kOther:
      return false;
  }
  // Reached only when the text or its selection may have changed; the other paths have returned.
  invalidate(entry_control_->value_text_area());
  return true;
}

void IGraphics::focus_lost() {
  if (entry_control_ != nullptr) confirm_text_entry();
}

void IGraphics::open_text_entry(IKnobMultiControlText& control) {
  if (control.parameter() < 0) return;
  char text[64] = {};
  host_.parameter_text(control.parameter(), text, sizeof text);
  entry_control_ = &control;
  // Cut to the box's limit of 7 characters: "-12.3456" opens as "-12.345". The unit label is not
  // added here, unlike in value_text.
  entry_text_.assign(text, std::min(std::strlen(text), static_cast<std::size_t>(kEntryMaxLength)));
  entry_selected_ = true;
  invalidate(control.value_text_area());
}

void IGraphics::confirm_text_entry() {
  IKnobMultiControlText* control = entry_control_;
  if (control == nullptr) return;
  // Copied because cancel_text_entry clears the member. The box is closed before the host is
  // called, so a focus loss during those calls finds nothing to confirm a second time.
  const std::string text = entry_text_;
  cancel_text_entry();
  const int index = control->parameter();
  const double n = host_.parse_parameter_text(index, text.c_str());
  // An unchanged value makes no edit at the host.
  if (n == control->value()) return;
  host_.begin_edit(index);
  control->set_value_from_user(n);
  host_.end_edit(index);
}

void IGraphics::cancel_text_entry() {
  if (entry_control_ == nullptr) return;
  // Both requests need entry_control_, so they come before it is cleared. The first covers the
  // box, the second the whole control, whose normal text returns at the next tick.
  invalidate(entry_control_->value_text_area());
  entry_control_->mark_dirty();
  entry_control_ = nullptr;
  entry_text_.clear();
  entry_selected_ = false;
}

// Needs an open box; draw checks that before calling.
void IGraphics::draw_text_entry(Image& target, const PixelRect& clip) {
  const PixelRect area = entry_control_->value_text_area();
  const TextStyle& style = entry_control_->text_style();
  fill(target, area.intersect(clip), style.entry_background);
  const int width = text_width(style, entry_text_);
  // Centres the selection bar only: a text 24 wide in an area 60 wide starts 18 from the left. The
  // text is placed by draw_text within the area.
  const int left = area.left + (area.width() - width) / 2;
  if (entry_selected_ && !entry_text_.empty()) {
    // Selected text: light on the selection colour, like any text field.
    fill(target,
         PixelRect{left - 1, area.top + 2, left + width + 1, area.top + style.size + 3}.intersect(
             clip),
         ArgbColor{255, 51, 102, 204});
    draw_text(target, style, entry_text_, {area.left, area.top + 2, area.right, area.bottom},
              style.entry_background, clip);
  } else {
    // The returned end of the text is where the one-pixel caret goes.
    const int end =
        draw_text(target, style, entry_text_, {area.left, area.top + 2, area.right, area.bottom},
                  style.entry_foreground, clip);
    fill(target, PixelRect{end, area.top + 2, end + 1, area.top + style.size + 3}.intersect(clip),
         style.entry_foreground);
  }
}

}  // namespace OvrinPlug
