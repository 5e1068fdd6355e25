// Text on Windows, set by GDI. The style's font is used when Windows has that
// family; otherwise the bold sans font embedded in the module, registered for
// this process only, so text looks the same where the family is missing (wine
// has no Verdana). GDI only rasterises: each text is drawn white on black into
// a small memory bitmap whose grey levels are the coverage, and the shared
// compositing blends the text's colour into the panel with it.
//
// Every GDI object lives for one call, so an editor leaves none behind.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "framework/editor/Text.h"
#include "framework/editor/Win32Bitmap.h"

namespace OvrinPlug {

// The bold sans font built into the module (see CMakeLists.txt).
std::span<const unsigned char> embedded_fallback_font();

namespace {

// The family name inside the embedded font file.
constexpr wchar_t kEmbeddedFamily[] = OVRIN_FALLBACK_FONT_FAMILY;

int CALLBACK note_family(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one is enough
}

bool family_installed(const std::wstring& family) {
  if (family.empty() || family.size() >= LF_FACESIZE) return false;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  family.copy(query.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  EnumFontFamiliesExW(screen, &query, note_family, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Registered once; the module stays loaded for the life of the process, and
// the bytes with it, so the registration is never taken back.
bool embedded_font_registered() {
  static const bool registered = [] {
    const std::span<const unsigned char> data = embedded_fallback_font();
    DWORD faces = 0;
    return !data.empty() &&
           AddFontMemResourceEx(const_cast<unsigned char*>(data.data()),
                                static_cast<DWORD>(data.size()), nullptr, &faces) != nullptr &&
           faces > 0;
  }();
  return registered;
}

struct Choice {
  std::wstring family;
  bool embedded = false;
};

// The family a style's font resolves to, asked of GDI once per font name.
Choice choose_family(const std::string& font) {
  static std::mutex mutex;
  static std::string last_font;
  static Choice last;
  static bool known = false;
  const std::lock_guard lock(mutex);
  if (!known || font != last_font) {
    const std::wstring wide(font.begin(), font.end());  // font names are ASCII
    if (family_installed(wide))
      last = {wide, false};
    else
      last = {kEmbeddedFamily, embedded_font_registered()};
    last_font = font;
    known = true;
  }
  return last;
}

// A memory device context with the style's font selected; everything is
// released when it goes out of scope.
class TextContext {
 public:
  explicit TextContext(const TextStyle& style) {
    const Choice choice = choose_family(style.font);
    dc_ = CreateCompatibleDC(nullptr);
    LOGFONTW spec{};
    spec.lfHeight = style.size;  // positive: the character cell's height
    spec.lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
    spec.lfCharSet = DEFAULT_CHARSET;
    spec.lfOutPrecision = OUT_TT_PRECIS;
    spec.lfQuality = ANTIALIASED_QUALITY;  // grey levels, never coloured fringes
    choice.family.copy(spec.lfFaceName, LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&spec);
    if (dc_ != nullptr && font_ != nullptr) old_font_ = SelectObject(dc_, font_);
  }
  ~TextContext() {
    if (dc_ != nullptr) {
      if (old_bitmap_ != nullptr) SelectObject(dc_, old_bitmap_);
      if (old_font_ != nullptr) SelectObject(dc_, old_font_);
      DeleteDC(dc_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (font_ != nullptr) DeleteObject(font_);
  }
  TextContext(const TextContext&) = delete;
  TextContext& operator=(const TextContext&) = delete;

  bool usable() const { return old_font_ != nullptr; }

  int width(const std::wstring& text) const {
    SIZE size{};
    if (text.empty() ||
        !GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size))
      return 0;
    return static_cast<int>(size.cx);
  }

  // A black top-down 32-bit bitmap of w × h to draw into; null on failure.
  const std::uint32_t* canvas(int w, int h) {
    const BITMAPINFO info = top_down_bitmap(w, h);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr || bits == nullptr) return nullptr;
    old_bitmap_ = SelectObject(dc_, bitmap_);
    std::fill_n(static_cast<std::uint32_t*>(bits), static_cast<std::size_t>(w) * h, 0u);
    return static_cast<const std::uint32_t*>(bits);
  }

  bool draw(int x, int y, const std::wstring& text) {
    SetTextColor(dc_, RGB(255, 255, 255));
    SetBkMode(dc_, TRANSPARENT);
    SetTextAlign(dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    const bool drawn = TextOutW(dc_, x, y, text.c_str(), static_cast<int>(text.size())) != 0;
    GdiFlush();  // the bitmap's bits are read right after
    return drawn;
  }

 private:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
};

std::wstring widen(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

int text_width(const TextStyle& style, std::string_view text) {
  TextContext context(style);
  return context.usable() ? context.width(widen(text)) : 0;
}

std::string resolved_font(const TextStyle& style) {
  const Choice choice = choose_family(style.font);
  if (choice.embedded) return "(embedded)";
  return {choice.family.begin(), choice.family.end()};
}

int draw_text(Image& target, const TextStyle& style, std::string_view text, const PixelRect& area,
              ArgbColor colour, const PixelRect& clip) {
  TextContext context(style);
  if (!context.usable()) return area.left;
  const std::wstring wide = widen(text);
  const int width = context.width(wide);
  const int x = static_cast<int>(aligned_left(style, area, width));
  if (wide.empty()) return x;

  // Room around the advance for glyphs that reach past it (italics, bold
  // overhang) and below the cell.
  const int margin = std::max(style.size / 2, 2);
  const int w = width + 2 * margin;
  const int h = style.size + 2 * margin;
  const std::uint32_t* bits = context.canvas(w, h);
  if (bits == nullptr || !context.draw(margin, margin, wide)) return x + width;

  const PixelRect limit = clip.intersect(target.bounds());
  for (int row = 0; row < h; ++row) {
    const int py = area.top - margin + row;
    for (int col = 0; col < w; ++col) {
      const int px = x - margin + col;
      if (!limit.contains(px, py)) continue;
      // White on black: every channel is the coverage; the largest is kept
      // should GDI ever smooth per channel.
      const std::uint32_t word = bits[static_cast<std::size_t>(row) * w + col];
      const unsigned coverage = std::max({(word >> 16) & 0xFFu, (word >> 8) & 0xFFu, word & 0xFFu});
      if (coverage != 0) blend_pixel(target, px, py, colour, coverage);
    }
  }
  return x + width;
}

}  // namespace OvrinPlug
