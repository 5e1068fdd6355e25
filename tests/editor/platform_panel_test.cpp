// The editor's window on Windows against the panel drawn here: the Windows
// build's window tests leave the picture of their real window (read back
// from the screen under wine); its images, decoded there by the Windows
// Imaging Component, must give this build's pixels, and its texts, set there
// by GDI, the same glyphs within a pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/editor/EditorFixture.h"
#include "tests/editor/PanelComparison.h"

namespace OvrinTest {
namespace {

TEST(PlatformPanel, TheWindowsEditorWindowShowsThisPanelButForTheTextsRasteriser) {
  std::ifstream file(OVRIN_WINDOWS_WINDOW_PICTURE, std::ios::binary);
  ASSERT_TRUE(file) << OVRIN_WINDOWS_WINDOW_PICTURE << " (run the Windows build's tests first)";
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const std::optional<OvrinPlug::Image> picture = OvrinPlug::decode_png(bytes);
  ASSERT_TRUE(picture);

  Panel reference;  // the state the Windows test opened its window in
  const OvrinPlug::Image expected = reference.editor().render();
  ASSERT_EQ(picture->width, expected.width);
  ASSERT_EQ(picture->height, expected.height);
  const PanelComparison c = compare_panel(reference.editor(), *picture, expected);
  EXPECT_EQ(c.differing_outside_text, 0);
  EXPECT_GT(c.text_pixels, 100);
  EXPECT_EQ(c.text_pixels_missing, 0);
}

}  // namespace
}  // namespace OvrinTest
