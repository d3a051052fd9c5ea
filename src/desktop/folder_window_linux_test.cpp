#include <gtest/gtest.h>

#include "desktop/folder_window.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

TEST(BridgeFolderLinux, HandsTheFolderToTheSystemsXdgOpen) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-utils";
  // A stand-in xdg-open first on PATH is never run; the system's, without a desktop,
  // refuses a folder that does not exist, and the refusal is reported.
  platform::testFolder bin;
  platform::writeBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0700));
  platform::scopedVariable path("PATH", bin.path().string() + ":/usr/bin:/bin");
  platform::scopedVariable desktop("XDG_CURRENT_DESKTOP", std::nullopt);
  platform::scopedVariable session("DESKTOP_SESSION", std::nullopt);

  EXPECT_FALSE(openFolderWindow(bin / "Shop one"));
  EXPECT_FALSE(std::filesystem::exists(bin / "xdg-open.opened"));
}

}  // namespace
}  // namespace talvek
