#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/folder_window.h"
#include "platform/test_support.h"

namespace talvek {
namespace {

TEST(BridgeFolderLinux, HandsTheFolderToXdgOpen) {
  // A stand-in xdg-open, found first on PATH, notes the folder it was asked to open.
  platform::testFolder bin;
  platform::writeBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.opened\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0700));
  platform::scopedVariable path("PATH", bin.path().string() + ":/usr/bin:/bin");

  const std::filesystem::path folder = "/tmp/Shop one";
  ASSERT_TRUE(openFolderWindow(folder));
  const auto opened = bin / "xdg-open.opened";
  for (int i = 0; i < 3000 && platform::readBytes(opened).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(platform::readBytes(opened), folder.string());
}

}  // namespace
}  // namespace talvek
