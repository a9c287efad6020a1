// The window and tray icons are raw RGBA files drawn by native/icons/draw_icons.mjs; the shell
// compiles them in as they are, so a redrawn icon of the wrong size or with an opaque ground
// must fail here rather than look wrong on a desktop.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct IconCase {
  const char* file;
  int side;
};

void PrintTo(const IconCase& icon, std::ostream* os) { *os << icon.file; }

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class IconPixels : public testing::TestWithParam<IconCase> {};

TEST_P(IconPixels, AreSquareRgbaWithGoldLetterOnTransparentGround) {
  const auto [file, side] = GetParam();
  const auto pixels = read_all(std::string(MORVANE_ICONS_DIR) + "/" + file);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side) * side * 4) << file;

  auto alpha = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * side + x) * 4 + 3]; };
  // The ground is fully transparent: every pixel of the outer edge.
  for (int i = 0; i < side; ++i) {
    EXPECT_EQ(alpha(i, 0), 0) << file << " top edge at " << i;
    EXPECT_EQ(alpha(i, side - 1), 0) << file << " bottom edge at " << i;
    EXPECT_EQ(alpha(0, i), 0) << file << " left edge at " << i;
    EXPECT_EQ(alpha(side - 1, i), 0) << file << " right edge at " << i;
  }

  // At least a tenth of the square is opaque gold (red over green over blue, bright).
  std::size_t gold = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
    if (a == 255 && r > 180 && r > g && g > b + 40) ++gold;
  }
  EXPECT_GT(gold, static_cast<std::size_t>(side) * side / 10) << file;
}

INSTANTIATE_TEST_SUITE_P(WindowAndTray, IconPixels,
                         testing::Values(IconCase{"icon-32.rgba", 32}, IconCase{"icon-512.rgba", 512}),
                         [](const auto& info) { return "side" + std::to_string(info.param.side); });

}  // namespace
