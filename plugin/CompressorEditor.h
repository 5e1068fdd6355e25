// The compressor's editor panels: the brushed-metal background with its painted
// title and labels, and one row of ten knobs, six with their value under them;
// the stereo panel adds the Sidechain switch and the gain-reduction meter in
// the strip beside the title, at the same size.
#pragma once

#include <memory>

#include "framework/editor/IGraphics.h"
#include "plugin/GainReductionMeter.h"

namespace Ovrin {

inline constexpr int kEditorWidth = 1055;
inline constexpr int kEditorHeight = 155;
inline constexpr int kEditorFramesPerSecond = 25;

// [main-thread] Builds the panel for one instance; `host` receives its edits.
// The images are found in the module `module_handle` (null: the one holding
// this code), decoded once and shared by every instance.
std::unique_ptr<OvrinPlug::IGraphics> make_compressor_editor(OvrinPlug::EditorHost& host,
                                                             void* module_handle);
// [main-thread] The stereo panel; its meter reads `meter` on the editor's
// timer, without the instance mutex. `meter` outlives the editor.
std::unique_ptr<OvrinPlug::IGraphics> make_stereo_compressor_editor(OvrinPlug::EditorHost& host,
                                                                    void* module_handle,
                                                                    GainReductionMeter& meter);

}  // namespace Ovrin
