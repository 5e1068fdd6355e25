#include "framework/editor/Text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <cstdlib>

namespace OvrinPlug {

// The bold sans font built into the module (see CMakeLists.txt).
std::span<const unsigned char> embedded_fallback_font();

namespace {

struct Face {
  FT_Face face = nullptr;
  std::string file;  // empty for the embedded font
};

// FreeType faces are not thread-safe; all text goes through this one lock.
// One per process, never destroyed: the module stays loaded for the life of
// the process, so each font is resolved and opened once, and no destructor at
// exit can pull a face from under a view that a host left open.
class Fonts {
 public:
  static Fonts& instance() {
    static Fonts& fonts = *new Fonts;
    return fonts;
  }
  std::mutex& mutex() { return mutex_; }

  // Under mutex(): the face for a style, set to its size; null only when even
  // the embedded font cannot be opened.
  FT_Face face_for(const TextStyle& style, std::string* file = nullptr) {
    if (library_ == nullptr) return nullptr;
    const std::string key = style.font + (style.bold ? "|b" : "|r");
    auto found = faces_.find(key);
    if (found == faces_.end()) found = faces_.emplace(key, open(style)).first;
    const Face& f = found->second;
    if (f.face == nullptr) return nullptr;
    if (file != nullptr) *file = f.file.empty() ? "(embedded)" : f.file;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.height = static_cast<FT_Long>(style.size) * 64;
    if (FT_Request_Size(f.face, &request) != 0)
      FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(style.size));
    return f.face;
  }

 private:
  Fonts() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~Fonts() = delete;

  // An installed font of exactly this family, the weight nearest the style's;
  // else the embedded one. Listing (rather than matching) never substitutes
  // another family. The lookup loads a configuration of its own and frees it
  // at once: fontconfig's process-wide one would stay allocated for good (and
  // is the host's to set up or tear down), while a face, once opened, needs
  // no configuration.
  Face open(const TextStyle& style) {
    Face f;
    if (FcConfig* config = FcInitLoadConfigAndFonts()) {
      FcPattern* pattern = FcPatternCreate();
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(style.font.c_str()));
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
      FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
      FcFontSet* fonts = FcFontList(config, pattern, objects);
      const int wanted = style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
      const char* best = nullptr;
      int best_index = 0;
      int best_distance = 1 << 20;
      for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* path = nullptr;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        int index = 0;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch) continue;
        FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        const int distance = std::abs(weight - wanted) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
        if (distance < best_distance) {
          best_distance = distance;
          best = reinterpret_cast<const char*>(path);
          best_index = index;
        }
      }
      if (best != nullptr) {
        if (FT_New_Face(library_, best, best_index, &f.face) == 0)
          f.file = best;
        else
          f.face = nullptr;
      }
      if (fonts != nullptr) FcFontSetDestroy(fonts);
      FcObjectSetDestroy(objects);
      FcPatternDestroy(pattern);
      FcConfigDestroy(config);
    }
    if (f.face == nullptr) {
      const std::span<const unsigned char> data = embedded_fallback_font();
      if (FT_New_Memory_Face(library_, data.data(), static_cast<FT_Long>(data.size()), 0,
                             &f.face) != 0)
        f.face = nullptr;
    }
    return f;
  }

  FT_Library library_ = nullptr;
  std::map<std::string, Face> faces_;
  std::mutex mutex_;
};

long to_pixels(FT_Pos value) { return (value + 32) >> 6; }

// Walks the glyphs of `text` with kerning from the pen position `start` (26.6
// units), loading each with `load_flags`, and calls `visit(pen, slot)` for every
// glyph that loads, before its advance. Returns the pen after the last glyph.
template <typename Visit>
FT_Pos walk_glyphs(FT_Face face, std::string_view text, FT_Int32 load_flags, FT_Pos start,
                   Visit&& visit) {
  FT_Pos pen = start;
  FT_UInt previous = 0;
  const bool kerning = FT_HAS_KERNING(face);
  for (const char c : text) {
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
    if (kerning && previous != 0 && glyph != 0) {
      FT_Vector delta{};
      FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta);
      pen += delta.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, load_flags) != 0) continue;
    visit(pen, face->glyph);
    pen += face->glyph->advance.x;
  }
  return pen;
}

// Pen advance of the text in 26.6 units, with kerning.
FT_Pos measure(FT_Face face, std::string_view text) {
  return walk_glyphs(face, text, FT_LOAD_DEFAULT, 0, [](FT_Pos, FT_GlyphSlot) {});
}

}  // namespace

int text_width(const TextStyle& style, std::string_view text) {
  Fonts& fonts = Fonts::instance();
  const std::lock_guard lock(fonts.mutex());
  FT_Face face = fonts.face_for(style);
  return face == nullptr ? 0 : static_cast<int>(to_pixels(measure(face, text)));
}

std::string resolved_font(const TextStyle& style) {
  Fonts& fonts = Fonts::instance();
  const std::lock_guard lock(fonts.mutex());
  std::string file;
  fonts.face_for(style, &file);
  return file;
}

int draw_text(Image& target, const TextStyle& style, std::string_view text, const PixelRect& area,
              ArgbColor colour, const PixelRect& clip) {
  Fonts& fonts = Fonts::instance();
  const std::lock_guard lock(fonts.mutex());
  FT_Face face = fonts.face_for(style);
  if (face == nullptr) return area.left;
  const long width = to_pixels(measure(face, text));
  const long x = aligned_left(style, area, width);
  const long baseline = area.top + to_pixels(face->size->metrics.ascender);
  const PixelRect limit = clip.intersect(target.bounds());

  const auto blit = [&](FT_Pos pen, FT_GlyphSlot slot) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const long gx = to_pixels(pen) + slot->bitmap_left;
    const long gy = baseline - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      for (unsigned col = 0; col < bitmap.width; ++col) {
        const int px = static_cast<int>(gx + static_cast<long>(col));
        const int py = static_cast<int>(gy + static_cast<long>(row));
        if (!limit.contains(px, py)) continue;
        const unsigned coverage =
            bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + col];
        if (coverage != 0) blend_pixel(target, px, py, colour, coverage);
      }
    }
  };
  const FT_Pos pen = walk_glyphs(face, text, FT_LOAD_RENDER, static_cast<FT_Pos>(x) * 64, blit);
  return static_cast<int>(to_pixels(pen));
}

}  // namespace OvrinPlug
