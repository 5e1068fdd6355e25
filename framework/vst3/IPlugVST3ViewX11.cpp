// Linux: the X11 window is driven by the host's run loop, found on the frame.
#include "framework/vst3/IPlugVST3View.h"
#include "framework/vst3/Vst3RunLoop.h"

namespace OvrinPlug {

using namespace vst3;

bool IPlugVST3View::open_window(std::uintptr_t parent) {
  void* found = nullptr;
  if (frame_ == nullptr || frame_->queryInterface(linux_::IRunLoop::kIid, &found) != kResultOk ||
      found == nullptr)
    return false;
  auto* host_loop = static_cast<linux_::IRunLoop*>(found);
  // The bridge keeps its own reference while the window is open.
  run_loop_ = std::make_unique<Vst3RunLoop>(*host_loop);
  host_loop->release();
  if (window_.open(parent, *run_loop_)) return true;
  run_loop_.reset();
  return false;
}

}  // namespace OvrinPlug
