#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/update_handoff_fixture.h"
#include "updater/update_permissions.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// Wine runs a program asked for with the verb "runas" without a prompt, so this follows
// the approved path: the program starts in its folder with its arguments intact.
TEST(ElevatedLaunchWin, ApprovedRunsTheProgramWithItsArguments) {
  platform::testFolder folder;
  fs::create_directories(folder / "cache dir");
  fs::path program = folder / "cache dir" / "TALVEK POS Update.exe";
  fs::copy_file(testProgram("handoff_helper_double"), program);
  std::string cache = platform::utf8FromPath(folder / "cache dir");
  auto launched = launchElevatedUpdate(
      program, {"--apply-pos-update", "C:\\Program Files\\TALVEK POS\\", "token", "1", cache});
  ASSERT_TRUE(launched) << launched.error().text;
  for (int i = 0; i < 600 && !fs::exists(folder / "cache dir" / "helper-args.json"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto ran = nlohmann::json::parse(platform::readBytes(folder / "cache dir" / "helper-args.json"),
                                   nullptr, false);
  EXPECT_EQ(ran["args"],
            (std::vector<std::string>{"--apply-pos-update", "C:\\Program Files\\TALVEK POS\\",
                                      "token", "1", cache}));
  EXPECT_TRUE(
      fs::equivalent(platform::pathFromUTF8(ran["cwd"].get<std::string>()), folder / "cache dir"));
}

}  // namespace
}  // namespace talvek
