// The compressor's editor panel: the brushed-metal background with its painted
// title and labels, and one row of ten knobs, six with their value under them.
#pragma once

#include <memory>

#include "framework/editor/IGraphics.h"

namespace Ovrin {

inline constexpr int kEditorWidth = 1055;
inline constexpr int kEditorHeight = 155;
inline constexpr int kEditorFramesPerSecond = 25;

// [main-thread] Builds the panel for one instance; `host` receives its edits.
// The images are found in the module `module_handle` (null: the one holding
// this code), decoded once and shared by every instance.
std::unique_ptr<OvrinPlug::IGraphics> make_compressor_editor(OvrinPlug::EditorHost& host,
                                                             void* module_handle);

}  // namespace Ovrin
