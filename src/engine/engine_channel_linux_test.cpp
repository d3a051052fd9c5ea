/*
 * Checks that starting the engine child creates desktop.log with the permission bits 0600,
 * stopping the child before it looks at the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/engine_channel.h"
#include "engine/engine_channel_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

TEST(EngineChannelLinux, TheLogIsCreatedForTheOwnerOnly) {
  platform::quietChildProcessErrors();
  platform::testFolder workspace;
  auto started = startEngineChild(fakeEngineCommand({"stderr:x"}), workspace.path());
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_EQ((*started)->stop(), 0);
  struct stat info {};
  ASSERT_EQ(::stat((workspace / "desktop.log").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 07777, 0600);
}

}  // namespace
}  // namespace talvek
