/*
 * Checks the platform's real canvas by drawing into memory and reading pixels back. Most cases
 * fill a surface with one colour, draw through the native helpers or the canvas itself, and then
 * use inkBounds to find what differs from that colour. Shapes are checked to the pixel, while text
 * gets tolerances, because glyph shapes depend on the fonts and the renderer. The last case draws
 * a whole form in both palettes and saves it as a picture.
 */
#include <gtest/gtest.h>

#include "native/native_canvas_fixture.h"
#include "native/native_loading.h"
#include "native/native_palette.h"
#include "native/native_style.h"

namespace talvek {
namespace {

constexpr nativeColor white = 0xFFFFFF;

TEST(NativeCanvas, FillCoversLeftAndTopButNotRightAndBottom) {
  auto surface = makeCanvasSurface(20, 20, white);
  // Right and bottom are exclusive: columns 2 to 11 and rows 3 to 8 are painted. The colour is
  // red, which sits in the low byte.
  nativeFill(surface->canvas(), {2, 3, 12, 9}, 0x0000FF);
  EXPECT_EQ(surface->inkBounds({0, 0, 20, 20}, white), (frameRect{2, 3, 12, 9}));
  EXPECT_EQ(surface->pixel(2, 3), 0x0000FF);
  EXPECT_EQ(surface->pixel(11, 8), 0x0000FF);

  nativeFill(surface->canvas(), {12, 9, 2, 3}, 0x00FF00);  // inverted: nothing
  surface->canvas().setPixel(15, 16, 0x123456);
  EXPECT_EQ(surface->pixel(15, 16), 0x123456);
  // The single pixel at (15, 16) stretches the bounds to the exclusive edges 16 and 17; left and
  // top stay at 2 and 3.
  EXPECT_EQ(surface->inkBounds({0, 0, 20, 20}, white), (frameRect{2, 3, 16, 17}));
}

TEST(NativeCanvas, BoxHasAOnePixelBorderAndRoundCorners) {
  auto surface = makeCanvasSurface(80, 60, white);
  nativeBox(surface->canvas(), {10, 10, 70, 50}, 0x00FF00, 0x0000FF, 14);
  // The border lies inside the rectangle, so its last column is 69 and its last row 49.
  EXPECT_EQ(surface->inkBounds({0, 0, 80, 60}, white), (frameRect{10, 10, 70, 50}));
  EXPECT_EQ(surface->pixel(40, 10), 0x0000FF);  // the border, middle of each edge
  EXPECT_EQ(surface->pixel(40, 49), 0x0000FF);
  EXPECT_EQ(surface->pixel(10, 30), 0x0000FF);
  EXPECT_EQ(surface->pixel(69, 30), 0x0000FF);
  EXPECT_EQ(surface->pixel(40, 11), 0x00FF00);  // the face right inside it
  EXPECT_EQ(surface->pixel(40, 30), 0x00FF00);
  EXPECT_EQ(surface->pixel(10, 10), white);  // rounded off
  EXPECT_EQ(surface->pixel(69, 49), white);

  // A corner of 0 keeps the box square, so the border colour reaches (0, 0) and (7, 7).
  nativeBox(surface->canvas(), {0, 0, 8, 8}, 0x00FF00, 0x0000FF, 0);
  EXPECT_EQ(surface->pixel(0, 0), 0x0000FF);
  EXPECT_EQ(surface->pixel(7, 7), 0x0000FF);
  EXPECT_EQ(surface->pixel(8, 8), white);
  surface->save("box");
}

TEST(NativeCanvas, EllipseIsAnOutlineOnly) {
  auto surface = makeCanvasSurface(60, 60, white);
  surface->canvas().ellipse({0, 0, 60, 60}, 0x0000FF);
  EXPECT_EQ(surface->inkBounds({0, 0, 60, 60}, white), (frameRect{0, 0, 60, 60}));
  EXPECT_EQ(surface->pixel(30, 30), white);
  // Inside the rectangle but outside the curve: about 40 pixels from the centre, with a radius of
  // 30.
  EXPECT_EQ(surface->pixel(2, 2), white);
  // Only "not white" is asked, as a smoothed outline may blend with the background.
  EXPECT_NE(surface->pixel(30, 0), white);
  EXPECT_NE(surface->pixel(0, 30), white);
}

TEST(NativeCanvas, TextIsPlacedByItsFlags) {
  const auto font = nativeFont(nativeScale{1}, 14, 400);
  // The box is 200 pixels wide; the cases below allow the ink its left half, its middle 100 pixels
  // or its right half.
  const frameRect box{20, 10, 220, 50};
  struct testCase {
    std::uint32_t flags;
    std::int32_t left, right;  // where the ink may begin and end
    bool centredVertically;
  };
  const testCase cases[] = {
      {textSingleLine | textVCenter, 20, 120, true},
      {textSingleLine | textVCenter | textCenter, 70, 170, true},
      {textSingleLine | textVCenter | textRight, 120, 220, true},
      {textSingleLine, 20, 120, false},
  };
  for (const auto& c : cases) {
    auto surface = makeCanvasSurface(240, 60, white);
    nativeDrawText(surface->canvas(), font, "Sign in & go", box, 0x000000, c.flags);
    auto ink = surface->inkBounds({0, 0, 240, 60}, white);
    ASSERT_TRUE(ink) << c.flags;
    EXPECT_GE(ink->Left, c.left) << c.flags;
    EXPECT_LE(ink->Right, c.right) << c.flags;
    EXPECT_GT(ink->width(), 50) << c.flags;
    if (c.centredVertically) {
      // Sums of two edges compare doubled centres: the box gives 10 + 50 = 60, so a tolerance of 6
      // lets the text sit 3 pixels off centre.
      EXPECT_NEAR(ink->Top + ink->Bottom, box.Top + box.Bottom, 6) << c.flags;
    } else {
      EXPECT_LT(ink->Top, box.Top + 8) << c.flags;
    }
  }
}

TEST(NativeCanvas, LongTextStaysInsideItsBox) {
  // The text is far wider than its 100-pixel box, and neither set has textNoClip, so it must be
  // cut at the edge with or without an ellipsis.
  const std::uint32_t flagSets[] = {textSingleLine | textVCenter,
                                    textSingleLine | textVCenter | textEndEllipsis};
  for (auto flags : flagSets) {
    auto surface = makeCanvasSurface(240, 40, white);
    nativeDrawText(surface->canvas(), nativeFont(nativeScale{1}, 14, 400),
                   "Administrator of every shop in the whole company", {10, 0, 110, 40}, 0x000000,
                   flags);
    auto ink = surface->inkBounds({0, 0, 240, 40}, white);
    ASSERT_TRUE(ink) << flags;
    EXPECT_GE(ink->Left, 10) << flags;
    EXPECT_LE(ink->Right, 110) << flags;
    // Guards against passing with text that was dropped or cut much too early.
    EXPECT_GT(ink->Right, 80) << flags;
  }
}

TEST(NativeCanvas, TextWithANulCharacterIsDrawnWhole) {
  // Win32 would stop at the NUL, Pango refuse the text; it is drawn as U+FFFD instead.
  auto whole = makeCanvasSurface(300, 30, white);
  auto head = makeCanvasSurface(300, 30, white);
  const auto font = nativeFont(nativeScale{1}, 14, 400);
  // The length is passed explicitly (5 + 1 + 5 = 11), because a string built from the bare literal
  // would end at the NUL.
  nativeDrawText(whole->canvas(), font, std::string("Sales\0Staff", 11), {0, 0, 300, 30}, 0,
                 textSingleLine);
  nativeDrawText(head->canvas(), font, "Sales", {0, 0, 300, 30}, 0, textSingleLine);
  auto wholeInk = whole->inkBounds({0, 0, 300, 30}, white);
  auto headInk = head->inkBounds({0, 0, 300, 30}, white);
  ASSERT_TRUE(wholeInk && headInk);
  // Ink well past the end of "Sales" shows that the part after the NUL was drawn too.
  EXPECT_GT(wholeInk->Right, headInk->Right + 20);
}

TEST(NativeCanvas, DescriptionHeights) {
  auto surface = makeCanvasSurface(8, 8, white);
  auto& canvas = surface->canvas();
  EXPECT_EQ(nativeDescriptionHeight(canvas, "", 1), 0);
  // Heights come back in unscaled units, so one line is 20 at scale 1 and at scale 2.
  EXPECT_EQ(nativeDescriptionHeight(canvas, "Enter your password.", 1), 20);
  EXPECT_EQ(nativeDescriptionHeight(canvas, "Enter your password.", 2), 20);

  std::string longText;
  for (int i = 0; i < 12; ++i) longText += "Choose the employee who is opening the till today. ";
  auto one = nativeDescriptionHeight(canvas, longText, 1);
  auto two = nativeDescriptionHeight(canvas, longText, 2);
  // About twelve lines of roughly 19 units at either scale.
  EXPECT_GT(one, 150);
  EXPECT_LT(one, 400);
  // Glyph widths round differently at each scale and can move line breaks, hence the tolerance of
  // a fifth.
  EXPECT_NEAR(two, one, one / 5);
  EXPECT_LT(nativeDescriptionHeight(canvas, longText.substr(0, 200), 1), one);
}

TEST(NativeCanvas, ImageIsStretchedOverItsRectangle) {
  // 2 × 2 pixels: blue, green / red, white (blue, green, red, unused bytes each).
  const std::uint8_t bytes[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 255, 255, 0};
  auto surface = makeCanvasSurface(60, 60, 0x000000);
  // Each source pixel covers a quadrant of 20 × 20, split at 30; the samples at 14 and 45 stay
  // clear of the blended middle.
  surface->canvas().image({10, 10, 50, 50}, nativePixels{2, 2, bytes});
  EXPECT_EQ(surface->pixel(9, 9), 0x000000);
  EXPECT_EQ(surface->pixel(50, 50), 0x000000);
  // Smoothing may soften the quadrants (GDI's halftone does), but each keeps its colour.
  auto strongest = [](nativeColor c) {
    // A channel must lead both others by more than 64 to count, so a washed-out blend gives '?'
    // and fails.
    std::uint8_t red = colorRed(c), green = colorGreen(c), blue = colorBlue(c);
    return red > green + 64 && red > blue + 64     ? 'r'
           : green > red + 64 && green > blue + 64 ? 'g'
           : blue > red + 64 && blue > green + 64  ? 'b'
                                                   : '?';
  };
  EXPECT_EQ(strongest(surface->pixel(14, 14)), 'b');
  EXPECT_EQ(strongest(surface->pixel(45, 14)), 'g');
  EXPECT_EQ(strongest(surface->pixel(14, 45)), 'r');
  EXPECT_EQ(surface->pixel(45, 45), 0xFFFFFF);

  // A 4 × 4 image needs 64 bytes and the span holds 16; nothing may be drawn, and the black
  // background stays.
  surface->canvas().image({0, 0, 60, 60}, nativePixels{4, 4, bytes});  // too few bytes
  EXPECT_EQ(surface->pixel(1, 1), 0x000000);
}

// A form-like picture of the kit in both appearances at scale 1.5, kept for looking at.
TEST(NativeCanvas, KitSampleInBothAppearances) {
  const nativeScale s{1.5};
  const std::int32_t width = s(420);
  auto surface = makeCanvasSurface(2 * width, s(300), white);
  auto& canvas = surface->canvas();
  const nativePalette* palettes[] = {&lightNativePalette, &darkNativePalette};
  for (int i = 0; i < 2; ++i) {
    const auto& p = *palettes[i];
    // The panels stand side by side, light on the left and dark on the right.
    const std::int32_t x = i * width;
    auto at = [&](double left, double top, double right, double bottom) {
      // x is already in device pixels, so it is added after scaling and not scaled again.
      return frameRect{x + s(left), s(top), x + s(right), s(bottom)};
    };
    nativeFill(canvas, at(0, 0, 420, 300), p.background);
    nativeBox(canvas, at(0, 0, 420, 300), p.background, p.line, s(22));
    nativeDrawText(canvas, nativeFont(s, 13, 600), "TALVEK POS", at(62, 24, 302, 48), p.text,
                   textSingleLine | textVCenter);
    nativeDrawText(canvas, nativeFont(s, 24, 600), "Sign in", at(24, 65, 396, 99), p.text,
                   textSingleLine | textVCenter);
    nativeDrawText(canvas, nativeFont(s, 14, 400),
                   "Choose who is opening the till & enter the password of that account.",
                   at(24, 105, 396, 145), p.muted, textWordBreak);
    nativeDrawText(canvas, nativeFont(s, 13, 600), "Password", at(24, 150, 396, 170), p.text,
                   textSingleLine | textVCenter);
    nativeBox(canvas, at(24, 173, 396, 215), p.field, p.accent, s(14));
    nativeBox(canvas, at(24, 230, 396, 272), p.accent, p.accent, s(14));
    nativeDrawText(canvas, nativeFont(s, 13, 600), "Sign in", at(24, 230, 396, 272), 0xFFFFFF,
                   textCenter | textVCenter | textSingleLine);
    drawNativeLoadingProgress(canvas, at(28, 284, 340, 292), 42, true, p, 2);
  }
  // Saved before the checks, so that a failed ASSERT still leaves the picture to look at.
  surface->save("kit-sample");

  for (int i = 0; i < 2; ++i) {
    const auto& p = *palettes[i];
    const std::int32_t x = i * width;
    // Units (30, 251) lie halfway down the button but left of its centred caption, so the plain
    // face is read.
    EXPECT_EQ(surface->pixel(x + s(30), s(251)), p.accent) << i;   // button face
    EXPECT_EQ(surface->pixel(x + s(30), s(200)), p.field) << i;    // field face
    EXPECT_EQ(surface->pixel(x + s(200), s(173)), p.accent) << i;  // field border
    // The searched area lies wholly inside the button, so whatever differs from the accent is
    // caption ink.
    auto caption = surface->inkBounds({x + s(100), s(235), x + s(320), s(268)}, p.accent);
    ASSERT_TRUE(caption) << i;
    // Doubled centres again: the button runs from x + s(24) to x + s(396), and 4 allows the
    // caption 2 pixels off centre.
    EXPECT_NEAR(caption->Left + caption->Right, 2 * x + s(24) + s(396), 4) << i;
    // Reaches slightly below the text's own rectangle but stops short of the "Password" label at
    // 150.
    auto description = surface->inkBounds({x + s(24), s(105), x + s(396), s(148)}, p.background);
    ASSERT_TRUE(description) << i;
    EXPECT_GT(description->height(), s(25)) << "two lines";
  }
}

}  // namespace
}  // namespace talvek
