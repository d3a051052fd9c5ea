/*
 * Starts a helper program as the user nobody and checks what it sees: its ids, environment, folder
 * and the image of a root process. The same launch also supplies a live parent for
 * captureUpdateUser, so both halves of the user handling are tested against real processes.
 * Children report through files, since their standard streams go to /dev/null.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/current_process.h"
#include "platform/platform_fixture.h"
#include "platform/update_process.h"
#include "platform/update_user.h"

namespace talvek::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t nobody = 65534;

// Starting another user's process needs root; the tests that do are skipped otherwise.
#define REQUIRE_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "starting a process as another user needs root"

// The test child, in a folder every user may enter.
class UpdateUserLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = folder_ / "platform_test_child";
    std::filesystem::copy_file(testChildSpec({}).program, program_);
    // Others may enter and read but not write; tests whose child writes a report widen this to
    // 0777.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
  }

  // The user nobody as captureUpdateUser gives it for one of its processes.
  updateUser nobodyUser() {
    updateUser user;
    user.uid = nobody;
    user.gid = nobody;
    user.groups = {nobody};
    user.name = "nobody";
    user.home = "/nonexistent";
    user.shell = "/usr/sbin/nologin";
    return user;
  }

  testFolder folder_;
  std::filesystem::path program_;
};

TEST_F(UpdateUserLinux, ChildRunsAsTheUserWithOnlyTheGivenEnvironment) {
  REQUIRE_ROOT();
  // Set only in this process; if it leaked into the child, the environment comparison below would
  // fail.
  scopedVariable helperOnly("TALVEK_HELPER_ONLY", "kept out");
  auto user = nobodyUser();
  auto environment = updateUserEnvironment(user).value();
  environment.push_back("DISPLAY=:63");
  environment.push_back("LANG=C.UTF-8");

  // The launch gives the child nothing but /dev/null: it writes its report into a file
  // of a folder the user may write to.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0777));
  // Runs the child once with its output directed into the named file and returns that file's
  // content, or an empty string when the start fails.
  auto report = [&](const std::string& name, std::vector<std::string> commands) {
    commands.insert(commands.begin(), {"into", (folder_ / name).string()});
    auto started = launchAsUpdateUser(user, program_, commands, environment);
    EXPECT_TRUE(started) << started.error().text;
    if (!started) return std::string();
    auto ended = started->wait(30s);
    EXPECT_TRUE(ended && *ended == std::optional<int>(0));
    return readBytes(folder_ / name);
  };

  // An id still belonging to root would show here as 0.
  EXPECT_EQ(report("ids", {"user"}), "65534 65534 65534 65534 65534");
  // Both lists are sorted, as only the set of entries matters and not their order.
  auto seen = splitAtNul(report("environment", {"environment"}));
  std::ranges::sort(seen);
  auto expected = environment;
  std::ranges::sort(expected);
  EXPECT_EQ(seen, expected);
  // The child starts in its program's folder, not in the folder of this process.
  EXPECT_EQ(report("cwd", {"cwd"}), folder_.path().string());
}

TEST_F(UpdateUserLinux, UserOfTheParentMustBeThePlansAndNotRoot) {
  REQUIRE_ROOT();
  // The long sleep keeps the process alive as the parent until it is killed below.
  auto started = launchAsUpdateUser(nobodyUser(), program_, {"sleep", "60000"},
                                    updateUserEnvironment(nobodyUser()).value());
  ASSERT_TRUE(started) << started.error().text;
  auto parent = updateProcessImage(static_cast<std::uint32_t>(started->id()));
  ASSERT_TRUE(parent) << parent.error().text;

  auto captured = captureUpdateUser(*parent, "65534");
  ASSERT_TRUE(captured) << captured.error().text;
  EXPECT_EQ(captured->uid, nobody);
  EXPECT_EQ(captured->gid, nobody);
  EXPECT_EQ(captured->name, "nobody");
  EXPECT_EQ(captured->groups, std::vector<std::uint32_t>{nobody});
  // An empty text, root's id, another user, a trailing space and a Windows SID must all be
  // refused, which shows that the text is not parsed leniently.
  for (std::string_view other : {"", "0", "1000", "65534 ", "S-1-5-21-1"}) {
    auto refused = captureUpdateUser(*parent, other);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().text, "The original Windows user does not match the update plan.");
  }
  // After the kill and the wait the process is really gone, while the opened parent still refers
  // to it.
  ASSERT_TRUE(started->kill());
  ASSERT_TRUE(started->wait());
  EXPECT_FALSE(captureUpdateUser(*parent, "65534")) << "the parent has ended";

  // This process runs as root: it has no ordinary user to hand back.
  auto self = updateProcessImage(currentProcessId());
  ASSERT_TRUE(self) << self.error().text;
  // The text "0" matches this process's uid, so the mismatch check passes and the refusal comes
  // from the later check for root.
  auto root = captureUpdateUser(*self, "0");
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().text, "The original user's ordinary Windows token could not be retained.");
}

TEST_F(UpdateUserLinux, AnotherUserSeesTheProgramOfARootProcess) {
  REQUIRE_ROOT();
  // The restarted application checks its parent, the root update helper, this way.
  auto root = launchHidden(testChildSpec({"sleep", "60000"}));
  ASSERT_TRUE(root) << root.error().text;
  std::filesystem::permissions(folder_.path(), std::filesystem::perms(0777));
  auto report = folder_ / "image";
  auto started = launchAsUpdateUser(nobodyUser(), program_,
                                    {"into", report.string(), "image", std::to_string(root->id())},
                                    updateUserEnvironment(nobodyUser()).value());
  ASSERT_TRUE(started) << started.error().text;
  ASSERT_TRUE(started->wait(30s));
  // The root process was started from the original program, so that path is expected and not the
  // copy in the test folder.
  EXPECT_EQ(readBytes(report), testChildSpec({}).program.string());
  ASSERT_TRUE(root->kill());
  ASSERT_TRUE(root->wait());
}

TEST_F(UpdateUserLinux, FailedStartIsReported) {
  REQUIRE_ROOT();
  // The folder exists but the program does not, so the error comes from the exec in the child and
  // reaches this process through the report pipe.
  auto missing = launchAsUpdateUser(nobodyUser(), folder_ / "missing", {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  auto root = nobodyUser();
  // Only the uid is changed; the launch refuses it before forking, so there is no child to wait
  // for.
  root.uid = 0;
  EXPECT_FALSE(launchAsUpdateUser(root, program_, {}, {})) << "never as root";
}

}  // namespace
}  // namespace talvek::platform
