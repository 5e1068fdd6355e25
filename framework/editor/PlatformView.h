// The editor's window class of the platform being built, and the view
// platform type a host names it by. Each platform's window lives in files of
// its own (X11View on Linux, Win32View on Windows); this header only picks one.
#pragma once

#include "vst3/view.h"

#if defined(_WIN32)
#include "framework/editor/Win32View.h"
#else
#include "framework/editor/X11View.h"
#endif

namespace OvrinPlug {

#if defined(_WIN32)
using PlatformView = Win32View;
inline constexpr const char* kEditorPlatformType = vst3::kPlatformTypeHWND;
#else
using PlatformView = X11View;
inline constexpr const char* kEditorPlatformType = vst3::kPlatformTypeX11EmbedWindowID;
#endif

}  // namespace OvrinPlug
