#include "native/splash_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "native/native_canvas_fixture.h"

namespace talvek {
namespace {

TEST(SplashPicture, PlacementFollowsTheScreenScaleAndShrinksToTheWorkArea) {
  struct placementCase {
    frameRect workArea;
    double dpi;
    double scale;
    frameRect window;
  };
  const placementCase cases[] = {
      {{0, 0, 1280, 680}, 96, 1, {470, 170, 810, 510}},
      // Only 300 pixels high: 260 of them are left for the splash.
      {{0, 0, 1280, 300}, 96, 260.0 / 340, {510, 20, 770, 280}},
      {{0, 0, 300, 1000}, 96, 260.0 / 340, {20, 370, 280, 630}},
      {{0, 0, 2560, 1400}, 144, 1.5, {1025, 445, 1535, 955}},
      // A work area beside a left panel on a second screen, and no DPI reading.
      {{1920, 40, 3840, 1080}, 0, 1, {2710, 390, 3050, 730}},
      {{0, 0, 1600, 1000}, -5, 1, {630, 330, 970, 670}},
  };
  for (const auto& c : cases) {
    auto placed = placeStartupSplash(c.workArea, c.dpi);
    ASSERT_TRUE(placed) << c.workArea.height();
    EXPECT_DOUBLE_EQ(placed->scale, c.scale) << c.workArea.height();
    EXPECT_EQ(placed->window, c.window) << c.workArea.height();
  }
  EXPECT_FALSE(placeStartupSplash({0, 0, 1280, 40}, 96));
  EXPECT_FALSE(placeStartupSplash({0, 0, 30, 800}, 96));
  EXPECT_FALSE(placeStartupSplash({}, 96));
}

TEST(SplashPicture, LogoPixelsAreLaidOverTheBackground) {
  // Premultiplied 16-bit pixels as the decoder gives them: transparent, opaque red,
  // and red at alpha 128 (r = 255 × 0x101 × 128 ÷ 255).
  pngImage logo{3, 1, {{0, 0, 0, 0}, {0xFFFF, 0, 0, 0xFFFF}, {0x8080, 0, 0, 0x8080}}};
  auto over = composeSplashLogo(logo, rgbColor(0x10, 0x20, 0xFE));
  const std::vector<std::uint8_t> expected = {
      0xFE, 0x20, 0x10, 0,  // the background exactly, as blue, green, red
      0x00, 0x00, 0xFF, 0,  // the logo's own colour
      0x7E, 0x0F, 0x88, 0,  // c + g × 0x7F7F × 257 ÷ 0xFFFF truncated, shifted by 8
  };
  EXPECT_EQ(over, expected);
}

TEST(SplashPicture, TheBuiltInLogoIsASquareWithATransparentGround) {
  auto picture = makeSplashPicture(true, 1);
  ASSERT_TRUE(picture) << picture.error().text;
  EXPECT_EQ(picture->imageWidth, 736);
  EXPECT_EQ(picture->imageHeight, 736);
  ASSERT_EQ(picture->pixels.size(), 736u * 736 * 4);
  const std::vector<std::uint8_t> corner(picture->pixels.begin(), picture->pixels.begin() + 4);
  EXPECT_EQ(corner, (std::vector<std::uint8_t>{0x0E, 0x0C, 0x0C, 0}));
  EXPECT_EQ(picture->size, 340);
  EXPECT_EQ(picture->font, (nativeFontSpec{.height = -13, .weight = 500}));
}

// Where two paintings of the same size differ.
std::optional<frameRect> differences(canvasSurface& a, canvasSurface& b, std::int32_t size) {
  std::vector<std::int32_t> xs;
  std::vector<std::int32_t> ys;
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      xs.push_back(x);
      ys.push_back(y);
    }
  }
  if (xs.empty()) return std::nullopt;
  auto [left, right] = std::ranges::minmax(xs);
  auto [top, bottom] = std::ranges::minmax(ys);
  return frameRect{left, top, right + 1, bottom + 1};
}

bool inside(const frameRect& inner, const frameRect& outer) {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
         inner.Bottom <= outer.Bottom;
}

// Paints both looks at two scales, keeps the pictures, and checks the parts: the rim on
// the edge, the logo 250 units wide from 16 units down, the text line, and that the
// turning orb changes nothing outside the area each tick repaints.
TEST(SplashPicture, PaintingPutsEachPartInItsPlaceAndTheOrbStaysInItsArea) {
  for (bool dark : {false, true}) {
    for (double scale : {1.0, 1.5}) {
      SCOPED_TRACE(testing::Message() << "dark " << dark << " scale " << scale);
      auto picture = makeSplashPicture(dark, scale);
      ASSERT_TRUE(picture) << picture.error().text;
      std::int32_t size = picture->size;
      const splashColors& colors = picture->colors;
      auto paint = [&](const splashPicture& painted, double t) {
        auto surface = makeCanvasSurface(size, size, 0x00FF00);
        paintStartupSplash(surface->canvas(), painted, t);
        return surface;
      };
      auto resting = paint(*picture, 0);
      resting->save(std::string("splash-") + (dark ? "dark" : "light") +
                    (scale == 1 ? "" : "-1.5x"));

      EXPECT_EQ(resting->pixel(size / 2, 0), colors.line);
      EXPECT_EQ(resting->pixel(size / 2, 1), colors.background);
      EXPECT_EQ(resting->pixel(1, 1), colors.background);

      auto scaled = [scale](double units) { return static_cast<std::int32_t>(units * scale); };
      splashPicture blank = *picture;
      blank.pixels = composeSplashLogo(pngImage{1, 1, {{0, 0, 0, 0}}}, colors.background);
      blank.imageWidth = blank.imageHeight = 1;
      auto logo = differences(*resting, *paint(blank, 0), size);
      ASSERT_TRUE(logo);
      std::int32_t left = (size - scaled(250)) / 2;
      EXPECT_TRUE(inside(*logo, {left, scaled(16), left + scaled(250), scaled(266)}));
      EXPECT_GT(logo->width(), scaled(150));
      EXPECT_NEAR((logo->Left + logo->Right) / 2.0, size / 2.0, 2);

      frameRect line{scaled(36), scaled(290), size - scaled(36), size - scaled(28)};
      auto text = resting->inkBounds(line, colors.background);
      ASSERT_TRUE(text);
      EXPECT_NEAR((text->Left + text->Right) / 2.0, size / 2.0, 3 * scale);

      auto turned = differences(*resting, *paint(*picture, 2.5), size);
      ASSERT_TRUE(turned);
      EXPECT_TRUE(inside(*turned, splashOrbArea(scale)));
    }
  }
}

}  // namespace
}  // namespace talvek
