// The editor's window class of the platform being built. Each platform's
// window lives in files of its own (X11View on Linux, Win32View on Windows);
// this header only picks one.
#pragma once

#if defined(_WIN32)
#include "framework/editor/Win32View.h"
#else
#include "framework/editor/X11View.h"
#endif

namespace OvrinPlug {

#if defined(_WIN32)
using PlatformView = Win32View;
#else
using PlatformView = X11View;
#endif

}  // namespace OvrinPlug
