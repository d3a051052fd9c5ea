/*
 * Checks both motion switches against GTK's settings, first with no settings and then with the
 * setting off and on. The first test only counts while GTK is uninitialised, so it has to run
 * before one that calls gtk_init_check.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "native/native_motion.h"

namespace talvek {
namespace {

TEST(NativeMotionLinux, WithoutSettingsPopupsMoveAndLoadingStaysStill) {
  // Before GTK has a display there are no settings, as when the Windows query fails.
  if (gtk_settings_get_default()) GTEST_SKIP() << "GTK was initialised by an earlier test";
  EXPECT_TRUE(nativeAnimationsEnabled());
  EXPECT_FALSE(nativeLoadingMotion());
}

TEST(NativeMotionLinux, BothFollowTheDesktopAnimationSetting) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  GtkSettings* settings = gtk_settings_get_default();
  ASSERT_NE(settings, nullptr);
  gboolean before = TRUE;
  g_object_get(settings, "gtk-enable-animations", &before, nullptr);
  for (gboolean enabled : {gboolean(FALSE), gboolean(TRUE)}) {
    g_object_set(settings, "gtk-enable-animations", enabled, nullptr);
    EXPECT_EQ(nativeAnimationsEnabled(), enabled == TRUE);
    EXPECT_EQ(nativeLoadingMotion(), enabled == TRUE);
  }
  // The settings object is shared by the whole process, so later tests would see a changed value.
  g_object_set(settings, "gtk-enable-animations", before, nullptr);
}

}  // namespace
}  // namespace talvek
