/*
 * Checks the error mode that quietChildProcessErrors sets, and that a process tree ends when its
 * launcher is killed. The second test reads the tree's process id from the launcher's output pipe
 * and looks the process up before the kill, while that id surely belongs to it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/child_process.h"
#include "platform/platform_fixture.h"
#include "platform/update_process.h"

namespace talvek::platform {
namespace {

TEST(ChildProcessWin, QuietErrorModeIsAddedToTheOldOne) {
  UINT before = SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  quietChildProcessErrors();
  // Read into a variable, because the mode belongs to the whole process and the next line sets it
  // again before the check.
  UINT mode = GetErrorMode();
  SetErrorMode(before);
  EXPECT_EQ(mode, UINT{SEM_NOALIGNMENTFAULTEXCEPT | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                       SEM_NOOPENFILEERRORBOX});
}

// The job closes with the last handle to it, so a launcher that dies takes the tree with it.
TEST(ChildProcessWin, TheTreeEndsWithTheLauncherThatStartedIt) {
  auto spec = testChildSpec({"spawn-tree", "2", "sleep", "600000", "sleep", "600000"});
  spec.output = stdioTarget::pipe();
  auto launcher = launchHidden(spec);
  ASSERT_TRUE(launcher) << launcher.error().text;
  char buffer[64];
  auto n = launcher->output().read(buffer);
  ASSERT_TRUE(n && *n > 0) << "the tree was not started";
  auto tree = updateProcessImage(static_cast<std::uint32_t>(std::stoul(std::string(buffer, *n))));
  ASSERT_TRUE(tree) << tree.error().text;
  // A zero wait just asks whether the process has ended; value_or(true) makes a failed wait fail
  // the test too.
  EXPECT_FALSE(waitForProcessEnd(*tree, std::chrono::milliseconds(0)).value_or(true));

  ASSERT_TRUE(launcher->kill());
  ASSERT_TRUE(launcher->wait(std::chrono::seconds(10)).value_or(std::nullopt));
  EXPECT_TRUE(waitForProcessEnd(*tree, std::chrono::seconds(10)).value_or(false));
}

}  // namespace
}  // namespace talvek::platform
