// Pixels of the editor: images, strips of animation frames, rectangles and
// the compositing the controls draw with. An image is straight (not
// premultiplied) ARGB, one 32-bit word per pixel, 0xAARRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace OvrinPlug {

struct ArgbColor {
  std::uint8_t a = 255, r = 0, g = 0, b = 0;
  constexpr std::uint32_t word() const {
    return (std::uint32_t{a} << 24) | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  }
};

// Window pixels; right and bottom are exclusive.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr bool empty() const { return right <= left || bottom <= top; }
  constexpr bool contains(int x, int y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  PixelRect intersect(const PixelRect& other) const;
  // The smallest rectangle holding both; an empty one adds nothing.
  PixelRect united(const PixelRect& other) const;
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row after row

  Image() = default;
  Image(int w, int h, std::uint32_t fill = 0)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  std::uint32_t& at(int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  PixelRect bounds() const { return {0, 0, width, height}; }
  // A copy of one area (clipped to the image).
  Image crop(const PixelRect& area) const;
};

// Decodes a PNG held in memory into ARGB; nothing on a malformed stream.
std::optional<Image> decode_png(std::span<const std::uint8_t> png);
// Writes the image as an RGBA PNG file; false on failure. For tests and snapshots.
bool write_png(const Image& image, const std::string& path);

struct PixelSize {
  int width = 0;
  int height = 0;
};
// The size a PNG's header announces (the signature, then the IHDR chunk),
// read without decoding; nothing when the header is malformed or a side is 0
// or beyond int.
std::optional<PixelSize> png_size(std::span<const std::uint8_t> png);

// The pixels of a PNG held in memory, decoded when first needed and then kept:
// most editors are built but never shown, and decoding costs milliseconds.
// Copies share one decode. The bytes must outlive every copy (a module
// resource does).
class LazyImage {
 public:
  LazyImage() = default;  // no image
  LazyImage(std::span<const std::uint8_t> png, PixelSize size);

  explicit operator bool() const { return source_ != nullptr; }
  // [main-thread] Decodes on the first call (once even when threads race);
  // false when the data does not decode, or not to the header's size.
  bool decode() const;
  // [main-thread] The pixels, decoded on first use; an empty image when they do
  // not decode, so drawing a damaged image draws nothing.
  const Image& operator*() const;
  const Image* operator->() const { return &**this; }

  // How many decodes this process has run, so tests can see that building an
  // editor decodes nothing and that copies share one decode.
  static int decode_count();

 private:
  struct Source {
    std::span<const std::uint8_t> png;
    PixelSize size;
    std::once_flag once;
    Image pixels;  // empty until decoded, and after a failed decode
  };
  std::shared_ptr<Source> source_;
};

// One decoded image cut into equal frames, stacked top to bottom or side by side.
struct BitmapStrip {
  LazyImage image;
  int width = 0;   // the whole strip
  int height = 0;  // the whole strip
  int frames = 1;
  bool horizontal = false;

  int frame_width() const { return horizontal ? width / frames : width; }
  int frame_height() const { return horizontal ? height : height / frames; }
  // The frame a value n in [0, 1] shows: round((frames - 1) * n), kept inside
  // the strip.
  int frame_for(double normalized) const;
  // Where frame f starts along the strip: round(extent * f / frames).
  PixelRect frame_rect(int frame) const;
  // [main-thread] Decodes the pixels if not yet done; true when they are usable
  // (or there is no image).
  bool decode() const { return !image || image.decode(); }
};

// Draws `source_area` of `source` with its top-left corner at (x, y) of
// `target`, blended over the target by the source's alpha; only pixels inside
// `clip` (and the target) change.
void blend(Image& target, const Image& source, const PixelRect& source_area, int x, int y,
           const PixelRect& clip);
// Blends one colour into a pixel with an extra coverage in 0..255.
void blend_pixel(Image& target, int x, int y, ArgbColor color, unsigned coverage);
void fill(Image& target, const PixelRect& area, ArgbColor color);

}  // namespace OvrinPlug
