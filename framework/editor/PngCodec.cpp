// PNG reading and writing with libpng.
#include "framework/editor/Image.h"

#include <png.h>

namespace OvrinPlug {

std::optional<Image> decode_png(std::span<const std::uint8_t> png) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  // Reads only the header, which fills in width and height; the pixel buffer must be sized from
  // them before png_image_finish_read writes to it. The stride of 0 there means rows without
  // padding, as Image stores them.
  if (!png_image_begin_read_from_memory(&reader, png.data(), png.size())) return std::nullopt;
  // BGRA in memory is 0xAARRGGBB in a little-endian word.
  reader.format = PNG_FORMAT_BGRA;
  Image image(static_cast<int>(reader.width), static_cast<int>(reader.height));
  if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&reader);
    return std::nullopt;
  }
  return image;
}

// Hands the words over as they are stored, alpha included, with the same unpadded rows.
bool write_png(const Image& image, const std::string& path) {
  png_image writer{};
  writer.version = PNG_IMAGE_VERSION;
  writer.width = static_cast<png_uint_32>(image.width);
  writer.height = static_cast<png_uint_32>(image.height);
  writer.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&writer, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

}  // namespace OvrinPlug
