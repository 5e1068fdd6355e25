// Windows: the window runs on the host's message loop; nothing is needed from
// the frame.
#include "framework/vst3/IPlugVST3View.h"

namespace OvrinPlug {

bool IPlugVST3View::open_window(std::uintptr_t parent) { return window_.open(parent); }

}  // namespace OvrinPlug
