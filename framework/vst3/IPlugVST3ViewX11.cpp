// Linux: the X11 window is driven by the host's run loop, found on the frame.
#include "framework/IPlugVST3View.h"

namespace OvrinPlug {

using namespace vst3;

bool IPlugVST3View::open_window(std::uintptr_t parent) {
  void* found = nullptr;
  if (frame_ == nullptr || frame_->queryInterface(linux_::IRunLoop::kIid, &found) != kResultOk ||
      found == nullptr)
    return false;
  auto* run_loop = static_cast<linux_::IRunLoop*>(found);
  // The window keeps its own reference while open.
  const bool opened = window_.open(parent, run_loop);
  run_loop->release();
  return opened;
}

}  // namespace OvrinPlug
