// When the editor's images are decoded: building an instance (and its editor)
// decodes nothing, the first view decodes them once for every instance, and
// damaged images fail without taking the host down. Its own executable, so the
// process starts with nothing decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "framework/editor/Resources.h"
#include "tests/editor/EditorFixture.h"

namespace OvrinTest {
namespace {

using OvrinPlug::IGraphics;
using OvrinPlug::LazyImage;

constexpr int kMetalImage = 101;    // the 1055 x 155 background
constexpr int kUniKnobImage = 102;  // 20 frames of 78 x 78

std::vector<std::uint8_t> resource_bytes(int id) {
  const auto bytes = OvrinPlug::png_resource(nullptr, id);
  return {bytes.begin(), bytes.end()};
}

TEST(EditorImages, DecodedAtTheFirstViewOnceForAllInstances) {
  Panel first;
  Panel second;
  EXPECT_EQ(LazyImage::decode_count(), 0) << "creating and initialising decoded images";
  // The layout is there without pixels: sizes come from the PNG headers.
  EXPECT_EQ(first.editor().controls()[0]->rect(), (OvrinPlug::PixelRect{0, 0, 1055, 155}));

  ASSERT_TRUE(first.editor().decode_images());  // what a view does before it opens
  const int decoded = LazyImage::decode_count();
  EXPECT_EQ(decoded, 3) << "the background and the two knob strips";
  EXPECT_TRUE(second.editor().decode_images());
  (void)second.editor().render();
  EXPECT_EQ(LazyImage::decode_count(), decoded) << "a second instance decoded again";

  const auto& a = dynamic_cast<const OvrinPlug::IBitmapControl&>(*first.editor().controls()[0]);
  const auto& b = dynamic_cast<const OvrinPlug::IBitmapControl&>(*second.editor().controls()[0]);
  EXPECT_EQ(&*a.strip().image, &*b.strip().image) << "the pixels are shared";
  EXPECT_EQ(a.strip().image->width, 1055);
}

// A header that is not a PNG's still fails the editor's construction; the
// size is read only from a well-formed one.
TEST(EditorImages, DamagedHeadersGiveNoSize) {
  const std::vector<std::uint8_t> good = resource_bytes(kMetalImage);
  ASSERT_GE(good.size(), 24u);
  const std::optional<OvrinPlug::PixelSize> size = OvrinPlug::png_size(good);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1055);
  EXPECT_EQ(size->height, 155);

  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {"signature", 1, 'X'}, {"IHDR length", 11, 12},        {"chunk type", 12, 'i'},
      {"zero width", 16, 0}, {"width beyond int", 16, 0x80}, {"zero height", 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = good;
    if (c.byte == 0)
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(c.offset), 4, std::uint8_t{0});
    else
      bytes[c.offset] = c.byte;
    EXPECT_FALSE(OvrinPlug::png_size(bytes));
    EXPECT_THROW(IGraphics::load_strip_image(bytes, 1), std::runtime_error);
  }
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 23);
  EXPECT_FALSE(OvrinPlug::png_size(truncated));
  EXPECT_THROW(IGraphics::load_strip_image(good, 7), std::runtime_error) << "155 rows in 7 frames";
}

struct NoEditorHost final : OvrinPlug::EditorHost {
  void begin_edit(int) override {}
  void end_edit(int) override {}
  void edit_parameter(int, double) override {}
  void parameter_text(int, char* out, std::size_t size) const override {
    if (size > 0) out[0] = '\0';
  }
  double parse_parameter_text(int, const char*) const override { return 0.0; }
  void popup_parameter_menu(int, int, int, void*) override {}
};

// Pixels cut short behind an intact header: the editor builds, but its images
// do not decode, so a view refuses to open, and drawing leaves them out.
TEST(EditorImages, DamagedPixelsRefuseTheViewAndDrawNothing) {
  const std::vector<std::uint8_t> whole = resource_bytes(kUniKnobImage);
  const std::vector<std::uint8_t> cut(
      whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  NoEditorHost host;
  IGraphics editor(host, 78, 78, 30);
  const OvrinPlug::BitmapStrip strip = IGraphics::load_strip_image(cut, 20);
  EXPECT_EQ(strip.frame_height(), 78);
  editor.add_control(std::make_unique<OvrinPlug::IKnobMultiControl>(editor, 0, 0, -1, strip));

  EXPECT_FALSE(editor.decode_images());
  EXPECT_FALSE(editor.decode_images()) << "asked again, still refused";
  const OvrinPlug::Image drawn = editor.render();
  for (const std::uint32_t pixel : drawn.pixels) ASSERT_EQ(pixel, 0xFF000000u);
}

}  // namespace
}  // namespace OvrinTest
