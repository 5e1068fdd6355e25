// A picture of the editor held against the panel as drawn off-screen, with
// the value texts compared by a rule of their own: another rasteriser (GDI
// here, FreeType there) may set a glyph's antialiased edge a pixel apart.
#pragma once

#include <cstdint>

#include "framework/editor/IGraphics.h"

namespace OvrinTest {

inline bool in_text_area(const OvrinPlug::IGraphics& editor, int x, int y) {
  for (const auto& control : editor.controls())
    if (auto* knob = dynamic_cast<const OvrinPlug::IKnobMultiControlText*>(control.get()))
      if (knob->value_text_area().contains(x, y)) return true;
  return false;
}

struct PanelComparison {
  int differing_outside_text = 0;
  int text_pixels = 0;          // the glyphs' cores in the reference
  int text_pixels_missing = 0;  // of those, with no bright pixel near them in the picture
};

// Outside the six value-text areas every pixel must be equal. Inside them
// only the glyphs' cores count: each pixel whose green is above 200 in the
// reference (white text on dark metal) needs a pixel with green above 128 at
// most one pixel away in the picture.
inline PanelComparison compare_panel(const OvrinPlug::IGraphics& editor,
                                     const OvrinPlug::Image& picture,
                                     const OvrinPlug::Image& reference) {
  const auto green = [](std::uint32_t word) { return (word >> 8) & 0xFFu; };
  PanelComparison c;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      if (!in_text_area(editor, x, y)) {
        c.differing_outside_text += picture.at(x, y) != reference.at(x, y);
        continue;
      }
      if (green(reference.at(x, y)) <= 200u) continue;
      ++c.text_pixels;
      bool lit = false;
      for (int dy = -1; dy <= 1 && !lit; ++dy)
        for (int dx = -1; dx <= 1 && !lit; ++dx)
          lit =
              picture.bounds().contains(x + dx, y + dy) && green(picture.at(x + dx, y + dy)) > 128u;
      c.text_pixels_missing += !lit;
    }
  }
  return c;
}

}  // namespace OvrinTest
