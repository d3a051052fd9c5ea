/*
 * Checks the frame's pure calculations with fixed numbers and no window: moving and resizing a
 * rectangle, centring the main window and forms, and validating and scaling gesture input.
 * Coordinates are left, top, right, bottom, and may be negative on a monitor left of the primary
 * one.
 */
#include "app_window/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace talvek {
namespace {

TEST(MovedFrame, FollowsTheModeAndKeepsTheMinimumSize) {
  const frameRect start{100, 100, 900, 700};
  struct testCase {
    const char* mode;
    int dx, dy;
    frameRect expected;
  };
  // The start is 800 by 600. An edge mode ignores the other axis, so "left" drops the 999. The
  // minimum is 360 by 320: "top" moved by 500 stops at 700 - 320 = 380.
  const testCase cases[] = {
      {"drag", -50, 30, {50, 130, 850, 730}},
      {"left", 40, 999, {140, 100, 900, 700}},
      {"right", 25, 0, {100, 100, 925, 700}},
      {"top-left", -10, -20, {90, 80, 900, 700}},
      {"bottom-right", 10, 20, {100, 100, 910, 720}},
      // Narrower than 360: the opposite edge stays and the moving one stops.
      {"left", 700, 0, {540, 100, 900, 700}},
      {"right", -700, 0, {100, 100, 460, 700}},
      {"top", 0, 500, {100, 380, 900, 700}},
      {"bottom-left", 0, -500, {100, 100, 900, 420}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(movedFrame(start, c.mode, c.dx, c.dy), c.expected) << c.mode << " " << c.dx;
  }
}

TEST(CenteredAppRect, CentresAndNeverExceedsTheArea) {
  // The area is 1040 high because it starts at 40, so the top is 40 + (1040 - 840) / 2 = 140. In
  // the second case the wanted size is larger than the area on both axes, and the result is the
  // area itself.
  EXPECT_EQ(centeredAppRect({0, 40, 1920, 1080}, 1280, 840), (frameRect{320, 140, 1600, 980}));
  EXPECT_EQ(centeredAppRect({-1024, 0, 0, 768}, 1280, 840), (frameRect{-1024, 0, 0, 768}));
  // Odd differences truncate towards the top left.
  EXPECT_EQ(centeredAppRect({0, 0, 101, 101}, 50, 50), (frameRect{25, 25, 75, 75}));
}

TEST(GestureRequest, ModesAndOffsets) {
  for (const char* mode : {"drag", "left", "right", "top", "bottom", "top-left", "top-right",
                           "bottom-left", "bottom-right"}) {
    EXPECT_TRUE(isGestureMode(mode)) << mode;
  }
  for (const char* mode : {"", "Drag", "left-top", "middle", "maximize"}) {
    EXPECT_FALSE(isGestureMode(mode)) << mode;
  }

  using nlohmann::json;
  // Offsets are scaled by dpi / 96, so 10 at 144 gives 15; a dpi of 0 counts as 96.
  EXPECT_EQ(scaledGestureOffset(json(10), 144), 15);
  EXPECT_EQ(scaledGestureOffset(json(10), 96), 10);
  EXPECT_EQ(scaledGestureOffset(json(10), 0), 10);
  EXPECT_EQ(scaledGestureOffset(json(0.5), 96), 1);  // halves away from zero
  EXPECT_EQ(scaledGestureOffset(json(-0.5), 96), -1);
  // The limit of 10000 is inclusive and applies before scaling, so a result of -20000 is allowed.
  EXPECT_EQ(scaledGestureOffset(json(-10000), 192), -20000);
  EXPECT_EQ(scaledGestureOffset(json(10000.5), 96), std::nullopt);
  EXPECT_EQ(scaledGestureOffset(json(std::nan("")), 96), std::nullopt);
  EXPECT_EQ(scaledGestureOffset(json("10"), 96), std::nullopt);
  EXPECT_EQ(scaledGestureOffset(json(), 96), std::nullopt);
}

TEST(CenteredFormPosition, StaysInsideTheWorkAreaThenSlides) {
  const frameRect work{0, 0, 1920, 1040};
  // The owner's centre is (500, 400); taking off half of 400 by 300 gives (300, 250).
  EXPECT_EQ(centeredFormPosition({100, 100, 900, 700}, work, 400, 300, 0), (framePoint{300, 250}));
  // An owner half off the screen: the form is pulled back inside.
  EXPECT_EQ(centeredFormPosition({-700, 900, 100, 1500}, work, 400, 300, 0), (framePoint{0, 740}));
  // The last argument moves the form down after centring: 250 + 12 = 262.
  EXPECT_EQ(centeredFormPosition({100, 100, 900, 700}, work, 400, 300, 12), (framePoint{300, 262}));
}

}  // namespace
}  // namespace talvek
