/*
 * Probes a writable root, which must need no approval and be left as it was, and then a missing
 * one.
 */
#include "updater/update_permissions.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

TEST(UpdateNeedsElevation, AWritableRootNeedsNoApprovalAndKeepsNoProbe) {
  platform::testFolder root;
  platform::writeBytes(root / "TALVEK POS.exe", "MZ");
  auto needs = updateNeedsElevation(root.path());
  ASSERT_TRUE(needs) << needs.error().text;
  EXPECT_FALSE(*needs);
  EXPECT_EQ(root.names(), std::vector<std::string>{"TALVEK POS.exe"});

  // A missing root is an error, not an answer of true or false.
  auto missing = updateNeedsElevation(root / "gone");
  ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace talvek
