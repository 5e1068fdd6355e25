// Text of the editor: a style, and drawing it into an image. Each platform
// sets the glyphs with its own rasteriser (FreeType and fontconfig in
// Text.cpp, GDI in Win32Text.cpp); where the style's family is not installed
// the bold sans font embedded in the module is used, so text never goes missing.
#pragma once

#include <string>
#include <string_view>

#include "framework/editor/Image.h"

namespace OvrinPlug {

enum class TextAlign { kLeft, kCentre, kRight };

struct TextStyle {
  std::string font = "Verdana";
  int size = 10;  // character cell height (ascent + descent) in pixels
  ArgbColor colour{255, 255, 255, 255};
  bool bold = true;
  TextAlign align = TextAlign::kCentre;
  ArgbColor entry_background{255, 255, 255, 255};
  ArgbColor entry_foreground{255, 0, 0, 0};
};

// Where a line `width` pixels wide starts inside `area` under the style's
// alignment; both rasterisers place their text with it.
inline long aligned_left(const TextStyle& style, const PixelRect& area, long width) {
  if (style.align == TextAlign::kCentre) return area.left + (area.width() - width) / 2;
  if (style.align == TextAlign::kRight) return area.right - width;
  return area.left;
}

// [main-thread] Width in pixels of `text` set in `style` (printable ASCII).
int text_width(const TextStyle& style, std::string_view text);
// [main-thread] Draws `text` aligned inside `area` horizontally, its cell starting
// at the area's top edge, in `colour`; only pixels inside `clip` change.
// Returns the pen position after the text (for a caret).
int draw_text(Image& target, const TextStyle& style, std::string_view text, const PixelRect& area,
              ArgbColor colour, const PixelRect& clip);
// [main-thread] The file of the font the style resolved to, or "(embedded)".
std::string resolved_font(const TextStyle& style);

}  // namespace OvrinPlug
