/*
 * Tests link opening on Linux with small shell scripts in place of xdg-open, which record their
 * arguments in a file beside themselves. The cases cover argument passing, child processes left
 * uncollected, exit statuses and the choice of program when PATH offers another one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/external_links.h"
#include "desktop/xdg_open_linux.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

// Children of this process that have ended but were never collected, by name.
int zombieChildren(const std::string& name) {
  int zombies = 0;
  // The kernel lists children per thread, so all threads of the process are visited.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int child; children >> child;) {
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The stat line reads like "12 (setsid) Z 1". The name may itself contain parentheses, so
      // the last one is taken; the state letter stands two characters after it.
      auto close = line.rfind(')');
      if (close != std::string::npos && line.substr(close + 2, 1) == "Z" &&
          line.find("(" + name + ")") != std::string::npos)
        ++zombies;
    }
  }
  return zombies;
}

// A stand-in for xdg-open in bin: notes its arguments, then runs body.
std::filesystem::path standIn(const platform::testFolder& bin, const std::string& body) {
  auto program = bin / "xdg-open";
  // The script writes the argument count and then each argument, with a | after each. Renaming the
  // finished file means that .opened never appears half written.
  platform::writeBytes(program,
                       "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.tmp\"\n"
                       "mv \"$0.tmp\" \"$0.opened\"\n" +
                           body);
  std::filesystem::permissions(program, std::filesystem::perms(0700));
  return program;
}

TEST(ExternalLinksLinux, XdgOpenGetsTheURLAsOneArgument) {
  platform::testFolder bin;
  auto program = standIn(bin, "exit 0\n");
  // The spaces, &, ; and $( ) would split or run if a shell interpreted the URL; the expected "1|"
  // shows that it arrived as one argument.
  const std::string url = "https://wa.me/15550100?text=Hi+there&next=$(touch /tmp/no);x y";
  ASSERT_TRUE(startXdgOpenWith(program, url));
  // Read without waiting, so the script must have written its record by the time startXdgOpenWith
  // reports success.
  EXPECT_EQ(platform::readBytes(bin / "xdg-open.opened"), "1|" + url + "|");
  EXPECT_EQ(zombieChildren("setsid"), 0);
  EXPECT_EQ(zombieChildren("xdg-open"), 0);
}

TEST(ExternalLinksLinux, AMissingOrFailingXdgOpenIsAnError) {
  platform::testFolder bin;
  EXPECT_FALSE(startXdgOpenWith(bin / "missing-xdg-open", "https://example.com/"));
  auto failing = startXdgOpenWith(standIn(bin, "exit 4\n"), "https://example.com/");
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().text, "xdg-open failed with exit status 4.");
}

TEST(ExternalLinksLinux, TheSlotRunsXdgOpenByItsFullPath) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-utils";
  // A stand-in first on PATH is never run. The system's xdg-open, without a desktop,
  // refuses a file that does not exist.
  platform::testFolder bin;
  standIn(bin, "exit 0\n");
  platform::scopedVariable path("PATH", bin.path().string() + ":/usr/bin:/bin");
  platform::scopedVariable desktop("XDG_CURRENT_DESKTOP", std::nullopt);
  platform::scopedVariable session("DESKTOP_SESSION", std::nullopt);
  // The path names a missing file, so the real program fails, whereas the script on PATH would
  // have exited with 0.
  EXPECT_FALSE(openExternal()((bin / "no such file").string()));
  EXPECT_FALSE(std::filesystem::exists(bin / "xdg-open.opened"));
}

}  // namespace
}  // namespace talvek
