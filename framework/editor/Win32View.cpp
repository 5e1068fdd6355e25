#include "framework/editor/Win32View.h"

namespace OvrinPlug {

Win32View::Win32View(IGraphics& graphics, void* view) : graphics_(graphics), view_(view) {}

Win32View::~Win32View() { close(); }

bool Win32View::open(std::uintptr_t) { return false; }

void Win32View::close() { window_ = 0; }

}  // namespace OvrinPlug
