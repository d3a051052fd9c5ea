#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "desktop/external_links.h"
#include "platform/path_text.h"

namespace talvek {
namespace {

TEST(ExternalLinksWin, TheSlotHandsTheTargetToTheURLHandlerOfTheSystem) {
  // url.dll's handler opens what it is given as the shell would: a command script here,
  // which leaves a file behind to show that it ran.
  auto folder = std::filesystem::temp_directory_path() /
                ("talvek-links-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "opened.cmd") << "@echo opened> \"%~dp0opened.txt\"\r\n";

  ASSERT_TRUE(openExternal()(platform::utf8FromPath(folder / "opened.cmd")));
  for (int i = 0; i < 600 && !std::filesystem::exists(folder / "opened.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(std::filesystem::exists(folder / "opened.txt"));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace talvek
