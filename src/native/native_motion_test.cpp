/*
 * Pins the easing, fade and loading functions to worked values, including inputs outside their
 * range.
 */
#include "native/native_motion.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(NativeMotion, EaseOutCubicClamped) {
  struct testCase {
    double x;
    double progress;
  };
  // For 0.25 the result is 1 − 0.75³ = 1 − 0.421875 = 0.578125; −1 and 3 are clamped to the ends.
  const testCase cases[] = {{-1, 0}, {0, 0}, {0.25, 0.578125}, {0.5, 0.875}, {1, 1}, {3, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(nativeMotionProgress(c.x), c.progress) << c.x;
}

TEST(NativeMotion, FadeAlpha) {
  struct testCase {
    double x;
    bool hiding;
    std::int32_t alpha;
  };
  const testCase cases[] = {
      {0.5, false, 223},  {0.5, true, 32},    // 255 × 0.875 = 223.125, 255 × 0.125 = 31.875
      {0.25, false, 147}, {0.25, true, 108},  // 147.42 and 107.58
      {2, true, 0},       {2, false, 255},   {-0.5, false, 0},
      {-0.5, true, 255},  {0, false, 0},     {1, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nativeFadeAlpha(c.x, c.hiding), c.alpha) << c.x << (c.hiding ? " hiding" : "");
}

TEST(NativeMotion, LoadingTimeIsCappedAndStillWithoutMotion) {
  using namespace std::chrono_literals;
  // One shared now makes the difference exactly 1.5 s, however slowly the test runs.
  auto now = std::chrono::steady_clock::now();
  EXPECT_DOUBLE_EQ(loadingTime(now - 1500ms, true, now), 1.5);
  EXPECT_DOUBLE_EQ(loadingTime(now - 4800ms, true, now), 4.8);
  EXPECT_DOUBLE_EQ(loadingTime(now - 60s, true, now), 4.8);
  // This one reads the clock itself; 60 s is so far past the cap that the extra time changes
  // nothing.
  EXPECT_DOUBLE_EQ(loadingTime(now - 60s, true), 4.8);
  EXPECT_DOUBLE_EQ(loadingTime(now - 1500ms, false, now), 0);
  EXPECT_DOUBLE_EQ(loadingTime(now, false), 0);
}

}  // namespace
}  // namespace talvek
