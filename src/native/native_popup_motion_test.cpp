/*
 * Runs nativeShowPopup on a fake view, then checks the recorded alphas, the final position and
 * that the shared registries are left empty.
 */
#include "native/native_popup_motion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "native/native_form_registry.h"
#include "native/native_form_view_fake.h"
#include "native/native_motion.h"

namespace talvek {
namespace {

nativeFormOptions oneField() { return {.fields = {{.Key = "name"}}}; }

TEST(NativePopupMotion, FadeInRisesIntoPlaceAndFadeOutSinksAndHides) {
  nativeFormModel model(oneField(), 0, lightNativePalette);
  fakeFormView view(model);
  const frameRect start = view.rect;

  nativeShowPopup(view, false);
  EXPECT_TRUE(view.visible);
  // The 0 set before showing and the closing 255 are there even when animations are off.
  ASSERT_GE(view.alphas.size(), 2u);
  EXPECT_EQ(view.alphas.front(), 0);
  EXPECT_EQ(view.alphas.back(), 255);
  EXPECT_TRUE(std::ranges::is_sorted(view.alphas));
  EXPECT_EQ(view.rect, start);  // settled where it was placed
  EXPECT_TRUE(nativeOffsets().empty());

  // Cleared so that the first and last alpha below belong to the hiding run.
  view.alphas.clear();
  nativeShowPopup(view, true);
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(view.alphas.front(), 255);
  EXPECT_EQ(view.alphas.back(), 0);
  EXPECT_TRUE(std::ranges::is_sorted(view.alphas, std::greater{}));
  // Sunk by half of the 8-pixel rise, when the desktop lets windows move.
  EXPECT_EQ(view.rect.Top, start.Top + (nativeAnimationsEnabled() ? 4 : 0));
  EXPECT_EQ(view.rect.Left, start.Left);
  EXPECT_TRUE(nativeOffsets().empty());
  EXPECT_TRUE(nativeClosing().empty());
}

TEST(NativePopupMotion, WithoutTransparencyThePopupOnlyShowsAndHides) {
  nativeFormModel model(oneField(), 0, lightNativePalette);
  fakeFormView view(model);
  // The fake still records the alphas it is given, but with motion and transparency both required,
  // no fade steps come between the first and the last.
  view.layered = false;
  const frameRect start = view.rect;
  nativeShowPopup(view, false);
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.alphas, (std::vector<std::int32_t>{0, 255}));
  nativeShowPopup(view, true);
  EXPECT_FALSE(view.visible);
  // Hiding does not sink the window here, because the slide is skipped along with the fade.
  EXPECT_EQ(view.rect, start);
}

}  // namespace
}  // namespace talvek
