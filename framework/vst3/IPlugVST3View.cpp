#include "framework/vst3/IPlugVST3View.h"

#include <cstdint>
#include <cstring>

#include "framework/vst3/IPlugVST3.h"

namespace OvrinPlug {

using namespace vst3;

IPlugVST3View::IPlugVST3View(IPlugVST3& plugin, IGraphics& graphics)
    : plugin_(plugin), graphics_(graphics), window_(graphics, static_cast<IPlugView*>(this)) {
  plugin_.addRef();
}

IPlugVST3View::~IPlugVST3View() {
  close_window();
  if (frame_ != nullptr) frame_->release();
  plugin_.release();  // may be the last reference: nothing of ours is used after it
}

tresult IPlugVST3View::isPlatformTypeSupported(FIDString type) noexcept {
  return IPlugVST3::is_editor_platform_type(type) ? kResultTrue : kResultFalse;
}

tresult IPlugVST3View::attached(void* parent, FIDString type) noexcept {
  if (!IPlugVST3::is_editor_platform_type(type) || parent == nullptr || window_.is_open())
    return kResultFalse;
  try {
    return open_window(reinterpret_cast<std::uintptr_t>(parent)) ? kResultTrue : kResultFalse;
  } catch (...) {
    close_window();
    return kResultFalse;
  }
}

tresult IPlugVST3View::removed() noexcept {
  close_window();
  return kResultOk;
}

void IPlugVST3View::close_window() {
  window_.close();
  run_loop_.reset();
}

tresult IPlugVST3View::onWheel(float) noexcept { return kResultFalse; }

tresult IPlugVST3View::onKeyDown(char16, int16, int16) noexcept { return kResultFalse; }

tresult IPlugVST3View::onKeyUp(char16, int16, int16) noexcept { return kResultFalse; }

tresult IPlugVST3View::getSize(ViewRect* size) noexcept {
  if (size == nullptr) return kInvalidArgument;
  *size = ViewRect{0, 0, graphics_.width(), graphics_.height()};
  return kResultOk;
}

namespace {

// A host's rectangle may be wider or higher than an int32 holds: extents and
// edges are computed in 64 bits.
std::int64_t extent(int32 from, int32 to) { return std::int64_t{to} - std::int64_t{from}; }

bool fits_int32(std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

}  // namespace

tresult IPlugVST3View::onSize(ViewRect* new_size) noexcept {
  if (new_size == nullptr) return kInvalidArgument;
  return extent(new_size->left, new_size->right) == graphics_.width() &&
                 extent(new_size->top, new_size->bottom) == graphics_.height()
             ? kResultOk
             : kResultFalse;
}

tresult IPlugVST3View::onFocus(TBool) noexcept { return kResultFalse; }

tresult IPlugVST3View::setFrame(IPlugFrame* frame) noexcept {
  if (frame != nullptr) frame->addRef();
  if (frame_ != nullptr) frame_->release();
  frame_ = frame;
  return kResultOk;
}

tresult IPlugVST3View::canResize() noexcept { return kResultFalse; }

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect) noexcept {
  if (rect == nullptr) return kInvalidArgument;
  const std::int64_t right = std::int64_t{rect->left} + graphics_.width();
  const std::int64_t bottom = std::int64_t{rect->top} + graphics_.height();
  // The editor's size from this corner would leave the coordinate range: no
  // rectangle of ours is there, and the host's is left as it was.
  if (!fits_int32(right) || !fits_int32(bottom)) return kResultFalse;
  rect->right = static_cast<int32>(right);
  rect->bottom = static_cast<int32>(bottom);
  return kResultOk;
}

}  // namespace OvrinPlug
