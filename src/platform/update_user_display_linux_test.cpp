/*
 * Runs adoptUpdateUserDisplay as root for the user nobody and reads the resulting environment of
 * the test process itself. The fixture clears the display variables and creates an authority file
 * owned by nobody. The tests then cover a full adoption, authority paths that must be refused, and
 * a display that is already present.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/platform_fixture.h"
#include "platform/update_user_display.h"

namespace talvek::platform {
namespace {

constexpr std::uint32_t nobody = 65534;

// A root helper without a display of its own, for the user nobody whose profile names a
// display and an authority file.
class UpdateUserDisplayLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also keeps the test body from running; the chown below needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "the display is adopted by a root helper only";
    user_.uid = nobody;
    user_.home = (folder_ / "home").string();
    authority_ = folder_ / "xauth";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // its owner changes.
    std::ofstream(authority_) << "cookie of nobody";
    ASSERT_EQ(::chown(authority_.c_str(), nobody, nobody), 0);
  }

  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testFolder folder_;
  updateUser user_;
  std::filesystem::path authority_;
  // The code under test changes real process variables, so each test starts with these three
  // unset, whatever the machine has.
  scopedVariable display_{"DISPLAY", std::nullopt};
  scopedVariable wayland_{"WAYLAND_DISPLAY", std::nullopt};
  scopedVariable xauthority_{"XAUTHORITY", std::nullopt};
};

TEST_F(UpdateUserDisplayLinux, TakesTheUsersDisplayWithAPrivateCopyOfTheirAuthority) {
  ASSERT_TRUE(adoptUpdateUserDisplay(user_, {{"DISPLAY", ":7"},
                                             {"XAUTHORITY", authority_.string()},
                                             {"WAYLAND_DISPLAY", "wayland-1"},
                                             {"XDG_RUNTIME_DIR", "/run/user/65534"}}));
  EXPECT_EQ(environmentVariable("DISPLAY"), ":7");
  EXPECT_EQ(environmentVariable("WAYLAND_DISPLAY"), "/run/user/65534/wayland-1");
  auto copy = environmentVariable("XAUTHORITY").value_or("");
  EXPECT_TRUE(copy.starts_with("/proc/self/fd/")) << copy;
  // The user changing their file afterwards changes nothing for the helper.
  std::ofstream(authority_) << "changed";
  // The copy is opened by its path, as an X client would open it.
  EXPECT_EQ(read(copy), "cookie of nobody");
}

TEST_F(UpdateUserDisplayLinux, NeverReadsAFileThatIsNotTheUsersOwn) {
  auto rootFile = folder_ / "root-secret";
  std::ofstream(rootFile) << "secret";
  auto link = folder_ / "link";
  std::filesystem::create_symlink(authority_, link);
  // In turn: a file owned by root, a link to the user's own file, a folder and a name that does
  // not exist.
  for (const auto& named : {rootFile, link, folder_.path(), folder_ / "missing"}) {
    SCOPED_TRACE(named.string());
    // The previous round set DISPLAY, and with it still set the call would return before looking
    // at the file.
    scopedVariable unset("DISPLAY", std::nullopt);
    ASSERT_TRUE(adoptUpdateUserDisplay(user_, {{"DISPLAY", ":7"}, {"XAUTHORITY", named.string()}}));
    // A refused authority file is not an error: the display is adopted without one.
    EXPECT_EQ(environmentVariable("DISPLAY"), ":7");
    EXPECT_EQ(environmentVariable("XAUTHORITY"), std::nullopt);
  }
}

TEST_F(UpdateUserDisplayLinux, KeepsADisplayOfItsOwn) {
  // With ":3" present the call succeeds without touching anything, so the valid authority file is
  // not copied either.
  scopedVariable own("DISPLAY", ":3");
  ASSERT_TRUE(
      adoptUpdateUserDisplay(user_, {{"DISPLAY", ":7"}, {"XAUTHORITY", authority_.string()}}));
  EXPECT_EQ(environmentVariable("DISPLAY"), ":3");
  EXPECT_EQ(environmentVariable("XAUTHORITY"), std::nullopt);
}

}  // namespace
}  // namespace talvek::platform
