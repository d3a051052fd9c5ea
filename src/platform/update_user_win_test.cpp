#include <windows.h>
// The SID text conversion needs windows.h first.
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>

#include "platform/platform_fixture.h"
#include "platform/text_win.h"
#include "platform/update_process.h"
#include "platform/update_user.h"

namespace talvek::platform {
namespace {

using namespace std::chrono_literals;

std::string currentSID() {
  HANDLE token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char buffer[256];
  DWORD size = sizeof buffer;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, size, &size));
  CloseHandle(token);
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
  std::string sid = utf8Text(text);
  LocalFree(text);
  return sid;
}

TEST(UpdateUserWin, ParentsTokenStartsTheChildWithTheGivenEnvironment) {
  auto sleeping = launchHidden(testChildSpec({"sleep", "60000"}));
  ASSERT_TRUE(sleeping) << sleeping.error().text;
  auto parent = updateProcessImage(static_cast<std::uint32_t>(sleeping->id()));
  ASSERT_TRUE(parent) << parent.error().text;

  for (std::string_view other : {std::string_view(), std::string_view("S-1-5-21-1-2-3-1001")}) {
    auto refused = captureUpdateUser(*parent, other);
    ASSERT_FALSE(refused) << other;
    EXPECT_EQ(refused.error().text, "The original Windows user does not match the update plan.");
  }
  auto user = captureUpdateUser(*parent, currentSID());
  ASSERT_TRUE(user) << user.error().text;
  ASSERT_TRUE(sleeping->kill());
  ASSERT_TRUE(sleeping->wait());

  auto environment = updateUserEnvironment(*user);
  ASSERT_TRUE(environment) << environment.error().text;
  EXPECT_TRUE(std::ranges::any_of(*environment, [](const std::string& entry) {
    return entry.starts_with("USERPROFILE=") || entry.starts_with("SystemRoot=");
  }));
  scopedVariable helperOnly("TALVEK_HELPER_ONLY", "kept out");
  std::vector<std::string> given = {"TEMP=C:\\talvek-temp", "USERPROFILE=C:\\users\\talvek"};

  testFolder folder;
  auto program = testChildSpec({}).program;
  auto report = folder / "environment";
  auto started =
      launchAsUpdateUser(*user, program, {"into", report.string(), "environment", "cwd"}, given);
  ASSERT_TRUE(started) << started.error().text;
  auto ended = started->wait(60s);
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(*ended, std::optional<int>(0));
  auto seen = splitAtNul(readBytes(report));
  ASSERT_FALSE(seen.empty());
  // The last piece is the working folder: the program's own.
  EXPECT_TRUE(std::filesystem::equivalent(seen.back(), program.parent_path())) << seen.back();
  seen.pop_back();
  for (const auto& entry : given) EXPECT_NE(std::ranges::find(seen, entry), seen.end()) << entry;
  EXPECT_TRUE(std::ranges::none_of(
      seen, [](const std::string& entry) { return entry.starts_with("TALVEK_HELPER_ONLY="); }));
}

}  // namespace
}  // namespace talvek::platform
