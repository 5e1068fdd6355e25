/*
 * Does the editor's pixel work: rectangle arithmetic, deferred PNG decoding, choosing a frame of a
 * strip, and compositing. A PNG's size can be read from its header alone; LazyImage later holds
 * the full decode to the size it was given and keeps the result in state its copies share. Drawing
 * clips to rectangles first, then passes the remaining pixels through over, where colours are
 * mixed.
 */
#include "framework/editor/Image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

namespace OvrinPlug {

// Rectangles that do not meet give an inverted result: 0..10 with 20..30 has left 20 and right 10,
// which empty() reports and the drawing loops skip.
PixelRect PixelRect::intersect(const PixelRect& other) const {
  return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
          std::min(bottom, other.bottom)};
}

PixelRect PixelRect::united(const PixelRect& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
          std::max(bottom, other.bottom)};
}

Image Image::crop(const PixelRect& area) const {
  const PixelRect a = area.intersect(bounds());
  // Must come before the copy is sized: a negative width or height would convert to a huge
  // unsigned pixel count.
  if (a.empty()) return {};
  Image out(a.width(), a.height());
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) out.at(x, y) = at(a.left + x, a.top + y);
  return out;
}

namespace {

std::uint32_t big_endian_word(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::atomic<int> decodes_run{0};

}  // namespace

std::optional<PixelSize> png_size(std::span<const std::uint8_t> png) {
  // The 8-byte signature, then the first chunk: its length (13), "IHDR",
  // width and height.
  constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 bytes. Testing this size first
  // keeps the reads below inside the span.
  constexpr std::size_t kHeaderEnd = 24;
  if (png.size() < kHeaderEnd || std::memcmp(png.data(), kSignature.data(), 8) != 0 ||
      big_endian_word(png.data() + 8) != 13 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    return std::nullopt;
  const std::uint32_t width = big_endian_word(png.data() + 16);
  const std::uint32_t height = big_endian_word(png.data() + 20);
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) return std::nullopt;
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

LazyImage::LazyImage(std::span<const std::uint8_t> png, PixelSize size)
    : source_(std::make_shared<Source>()) {
  source_->png = png;
  source_->size = size;
}

bool LazyImage::decode() const {
  if (!source_) return false;
  Source& s = *source_;
  // A failed or wrongly sized decode uses up the flag too, so bad data is not tried again. Racing
  // callers wait here until the outcome is stored.
  std::call_once(s.once, [&s] {
    decodes_run.fetch_add(1, std::memory_order_relaxed);
    std::optional<Image> image = decode_png(s.png);
    if (image && image->width == s.size.width && image->height == s.size.height) {
      s.pixels = std::move(*image);
    }
  });
  // A decoded image is never empty: its header's size was checked to be > 0.
  return !s.pixels.pixels.empty();
}

const Image& LazyImage::operator*() const {
  static const Image& none = *new Image;  // outlives every drawing thread
  return decode() ? source_->pixels : none;
}

int LazyImage::decode_count() { return decodes_run.load(std::memory_order_relaxed); }

int BitmapStrip::frame_for(double normalized) const {
  // NaN would slip through the clamping below, and converting it to int is undefined.
  if (frames <= 1 || std::isnan(normalized)) return 0;
  // With 5 frames, 0.6 gives 4 * 0.6 + 0.5 = 2.9, so frame 2. The clamping is done in double
  // because an out-of-range value must not reach the cast.
  const double k = std::trunc(static_cast<double>(frames - 1) * normalized + 0.5);
  if (k < 0.0) return 0;
  return static_cast<int>(std::min(k, static_cast<double>(frames - 1)));
}

PixelRect BitmapStrip::frame_rect(int frame) const {
  // Scaling the whole extent spreads the remainder: 100 pixels in 3 frames start at 0, 33 and 67,
  // though each frame is 33 long.
  const int extent = horizontal ? width : height;
  const int start =
      static_cast<int>(std::trunc(static_cast<double>(extent) * frame / std::max(frames, 1) + 0.5));
  if (horizontal) return {start, 0, start + frame_width(), frame_height()};
  return {0, start, frame_width(), start + frame_height()};
}

namespace {

constexpr unsigned channel(std::uint32_t word, int shift) { return (word >> shift) & 0xFFu; }

// (a * b) / 255, rounded.
constexpr unsigned mul255(unsigned a, unsigned b) {
  // For 128 * 128, t is 16512; adding t >> 8 = 64 and shifting gives 64 (exactly 64.25).
  const unsigned t = a * b + 128u;
  return (t + (t >> 8)) >> 8;
}

// Source-over for straight alpha, so the colour sum is divided by the resulting alpha. White at
// alpha 128 over opaque black: sa 128, keep 127, oa 255, each channel (255 * 128 + 127) / 255 =
// 128.
std::uint32_t over(std::uint32_t dst, std::uint32_t src, unsigned coverage) {
  const unsigned sa = mul255(channel(src, 24), coverage);
  // Leaving here also keeps oa above zero for the division below.
  if (sa == 0) return dst;
  if (sa == 255) return src | 0xFF000000u;
  const unsigned da = channel(dst, 24);
  const unsigned keep = mul255(da, 255u - sa);  // destination weight
  const unsigned oa = sa + keep;
  std::uint32_t out = std::uint32_t{oa} << 24;
  for (const int shift : {16, 8, 0}) {
    const unsigned c = (channel(src, shift) * sa + channel(dst, shift) * keep + oa / 2) / oa;
    out |= std::uint32_t{std::min(c, 255u)} << shift;
  }
  return out;
}

}  // namespace

void blend(Image& target, const Image& source, const PixelRect& source_area, int x, int y,
           const PixelRect& clip) {
  const PixelRect src = source_area.intersect(source.bounds());
  const PixelRect placed{x, y, x + src.width(), y + src.height()};
  // Clipping moves the start of the loops but not x and y, so source and target stay aligned: with
  // x = 10 and a clip starting at 12, reading begins at src.left + 2.
  const PixelRect area = placed.intersect(clip).intersect(target.bounds());
  for (int ty = area.top; ty < area.bottom; ++ty)
    for (int tx = area.left; tx < area.right; ++tx)
      target.at(tx, ty) =
          over(target.at(tx, ty), source.at(src.left + tx - x, src.top + ty - y), 255u);
}

void blend_pixel(Image& target, int x, int y, ArgbColor color, unsigned coverage) {
  if (!target.bounds().contains(x, y)) return;
  target.at(x, y) = over(target.at(x, y), color.word(), std::min(coverage, 255u));
}

// Blends rather than overwrites, so a translucent colour tints what is there and alpha 0 changes
// nothing.
void fill(Image& target, const PixelRect& area, ArgbColor color) {
  const PixelRect a = area.intersect(target.bounds());
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) blend_pixel(target, x, y, color, 255u);
}

}  // namespace OvrinPlug
