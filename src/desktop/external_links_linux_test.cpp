#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/external_links.h"
#include "platform/test_support.h"

namespace talvek {
namespace {

// Children of this process that have ended but were never collected, by name.
int zombieChildren(const std::string& name) {
  int zombies = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int child; children >> child;) {
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close != std::string::npos && line.substr(close + 2, 1) == "Z" &&
          line.find("(" + name + ")") != std::string::npos)
        ++zombies;
    }
  }
  return zombies;
}

TEST(ExternalLinksLinux, TheSlotHandsTheURLToTheDesktopsHandlerAsOneArgument) {
  // A stand-in xdg-open, found first on PATH, notes its arguments.
  platform::testFolder bin;
  platform::writeBytes(
      bin / "xdg-open",
      "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.opened\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0700));
  platform::scopedVariable path("PATH", bin.path().string() + ":/usr/bin:/bin");

  const std::string url = "https://wa.me/15550100?text=Hi+there&next=$(touch /tmp/no);x y";
  ASSERT_TRUE(openExternal()(url));
  const auto opened = bin / "xdg-open.opened";
  for (int i = 0; i < 3000 && !std::filesystem::exists(opened); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(platform::readBytes(opened), "1|" + url + "|");
  EXPECT_EQ(zombieChildren("setsid"), 0);
}

}  // namespace
}  // namespace talvek
