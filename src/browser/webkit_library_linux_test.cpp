/*
 * Checks the loader against the installed WebKitGTK: one shared struct, pointers equal to the
 * linked functions, and the error texts for an absent library and for one without the functions.
 */
#include "browser/webkit_library_linux.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(WebKitLibrary, LoadsEveryFunctionOnceAndNamesWhatIsMissing) {
  auto loaded = loadWebKit();
  ASSERT_TRUE(loaded) << loaded.error().text;
  // Equal addresses show that both calls return the same static struct.
  EXPECT_EQ(*loaded, *loadWebKit());
  // The right side is resolved by the linker, so this test itself links WebKitGTK.
  EXPECT_EQ((*loaded)->webkit_web_view_get_type, &webkit_web_view_get_type);
  EXPECT_EQ((*loaded)->jsc_value_to_string, &jsc_value_to_string);

  auto absent =
      platform::loadSystemLibrary<webkitLibrary>("libwebkit2gtk-absent.so.0", "WebKitGTK 4.1");
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().text.starts_with(
      "WebKitGTK 4.1 cannot be loaded: libwebkit2gtk-absent.so.0: cannot open shared object file"))
      << absent.error().text;

  // GTK is no WebKitGTK: the first function it lacks is named.
  auto other = platform::loadSystemLibrary<webkitLibrary>("libgtk-3.so.0", "WebKitGTK 4.1");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text,
            "WebKitGTK 4.1 cannot be loaded: libgtk-3.so.0 has no jsc_value_get_context.");
}

}  // namespace
}  // namespace talvek
