#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/platform_fixture.h"
#include "platform/update_process.h"

namespace talvek::platform {
namespace {

TEST(UpdateProcessLinux, ElevatedMeansEffectiveRoot) {
  EXPECT_EQ(updateProcessElevated(), ::geteuid() == 0);
  EXPECT_EQ(updateParentPID(), static_cast<std::uint32_t>(::getppid()));
}

// (Wine keeps an ended process openable for a while, so this is checked here only.)
TEST(UpdateProcessLinux, CollectedProcessCannotBeOpened) {
  auto done = launchHidden(testChildSpec({"exit", "0"}));
  ASSERT_TRUE(done) << done.error().text;
  auto id = static_cast<std::uint32_t>(done->id());
  ASSERT_TRUE(done->wait());
  EXPECT_FALSE(updateProcessImage(id));
}

}  // namespace
}  // namespace talvek::platform
