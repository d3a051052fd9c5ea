/*
 * Checks the stage record in test folders: its exact bytes, the files around it, its permissions
 * outside Windows, and a write that cannot succeed.
 */
#include "launcher/startup_stage.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace talvek {
namespace {

TEST(StartupStage, EachStageReplacesTheLastWithoutALineBreak) {
  platform::testFolder workspace;
  writeStartupStage(workspace.path(), openingWorkspaceStage);
  writeStartupStage(workspace.path(), loadingApplicationStage);
  EXPECT_EQ(platform::readBytes(workspace / "startup-stage.txt"), "Loading application");
  // A single name also shows that replacing the file left no temporary one behind.
  EXPECT_EQ(workspace.names(), std::vector<std::string>{"startup-stage.txt"});
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat((workspace / "startup-stage.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST(StartupStage, AWorkspaceThatCannotTakeTheRecordIsLeftAlone) {
  platform::testFolder root;
  writeStartupStage(root / "missing", creatingWindowStage);
  // The missing workspace must not be created on the way.
  EXPECT_TRUE(root.names().empty());
}

}  // namespace
}  // namespace talvek
