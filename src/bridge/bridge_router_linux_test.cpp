/*
 * Checks the mode bits of files the router writes: a saved export and the interface status record
 * must both end as 0600.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge/bridge_fixture.h"
#include "bridge/interface_status.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Drops the file type bits and keeps the permission bits, such as 0600.
  return st.st_mode & 07777;
}

using bridgeRouterLinuxTest = bridgeFixture;

TEST_F(bridgeRouterLinuxTest, WrittenFilesAreOwnerOnly) {
  signedIn();
  const auto exported = workspace / "export.txt";
  platform::writeBytes(exported, "old");
  // Starts at 0644, so saving over an existing file has to narrow its mode too.
  std::filesystem::permissions(exported, std::filesystem::perms(0644));
  services.saveDialog = [&](const std::string&) { return exported; };

  ASSERT_EQ(send("desktop-save", {{"content", "aGk="}}, "save").value("ok", false), true);
  EXPECT_EQ(platform::readBytes(exported), "hi");
  EXPECT_EQ(modeOf(exported), 0600u);

  ASSERT_EQ(send("desktop-ui-ready", nullptr, "ui-ready").value("ok", false), true);
  EXPECT_EQ(modeOf(workspace / interfaceStatusFile), 0600u);
}

}  // namespace
}  // namespace talvek
