/*
 * Runs showRecovery against a scripted desktop: each queued step plays the user at one form, a
 * lambda stands in for the save dialog, and the forms that were shown are read back afterwards.
 * Steps and dialog are set before showRecovery is called, because the form is answered while that
 * call runs. The tests follow a save that succeeds at the second attempt, failures that leave the
 * form open, and the choice of account name or of no form at all.
 */
#include "native/native_recovery.h"

#include <gtest/gtest.h>

#include "native/native_account_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

class NativeRecovery : public ::testing::Test {
 protected:
  platform::testFolder folder;
  accountDesktop desktop;
};

TEST_F(NativeRecovery, SavesTheCodeAsThreeCrLfLines) {
  fs::path target = folder / "chosen.txt";
  // The target starts out longer than the new text, so old bytes left behind by a save that did
  // not truncate would show in the comparison below.
  platform::writeBytes(target, "an older code that is much longer than the new file");
  std::vector<std::string> suggested;
  desktop.saveDialog = [&](windowHandle owner, const std::string& name) -> result<fs::path> {
    EXPECT_EQ(owner, desktop.owner);
    suggested.push_back(name);
    // The first request gets an empty path, which the form answers with its hint to choose a file;
    // the second gets the target and lets accept succeed.
    return suggested.size() == 1 ? fs::path() : target;
  };
  desktop.steps.push_back([](const scriptedForm& form) {
    EXPECT_EQ(form.submit({}), "Choose a file to save, or copy the code and select Cancel.");
    return form.accept({});
  });
  showRecovery(desktop.kit(), desktop.owner,
               {{"recovery_code", "7K2M-Q9XB-4TRE-0PZ8-HW3N"},
                {"recovery_username", "s2"},
                {"user", {{"username", "s2"}, {"display_name", "Sam Lee"}}}});

  ASSERT_EQ(desktop.forms.size(), 1u);
  const shownForm& form = desktop.forms[0];
  EXPECT_FALSE(form.signIn);
  EXPECT_EQ(form.title, "TALVEK POS · Save recovery code");
  EXPECT_EQ(form.description,
            "Recovery code for Sam Lee. Keep it private. It can reset this account's password. "
            "Using or replacing it invalidates the old code.");
  EXPECT_EQ(form.submitLabel, "Save code to file");
  EXPECT_FALSE(form.offerRecovery);
  ASSERT_EQ(form.fields.size(), 1u);
  EXPECT_EQ(form.fields[0].Key, "code");
  EXPECT_EQ(form.fields[0].Label, "Recovery code (select to copy)");
  EXPECT_EQ(form.fields[0].Value, "7K2M-Q9XB-4TRE-0PZ8-HW3N");
  EXPECT_TRUE(form.fields[0].ReadOnly);
  EXPECT_FALSE(form.fields[0].Secret);

  // Two entries show that the dialog was asked once per submit, with the same suggested name each
  // time.
  EXPECT_EQ(suggested, (std::vector<std::string>(2, "TALVEK-POS-recovery-code.txt")));
  EXPECT_EQ(platform::readBytes(target),
            "TALVEK POS recovery code for Sam Lee\r\n7K2M-Q9XB-4TRE-0PZ8-HW3N\r\n"
            "Keep private. Store separately from the app.\r\n");
#ifndef _WIN32
  // The file existed before the save, so its mode must end up as 0600 on replacement too, not just
  // on creation.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(NativeRecovery, DialogAndWriteFailuresKeepTheFormOpen) {
  int asked = 0;
  desktop.saveDialog = [&](windowHandle, const std::string&) -> result<fs::path> {
    if (++asked == 1) return fail("The save dialog could not open.");
    // The parent folder does not exist, so the path is valid but the write fails.
    return folder / "missing" / "code.txt";
  };
  desktop.steps.push_back([](const scriptedForm& form) {
    EXPECT_EQ(form.submit({}), "The save dialog could not open.");
    EXPECT_NE(form.submit({}), "");
    return scriptedForm::cancel();
  });
  showRecovery(desktop.kit(), desktop.owner, {{"recovery_code", "C0DE"}});
  EXPECT_EQ(asked, 2);
  // A failed save must not create the parent folder on the way.
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

// The display name is used only if the user's username equals recovery_username and the name is a
// non-empty string; otherwise the username stands, and a username that is no string reads as
// empty. Keys match without regard to case, as Recovery_Code shows.
TEST_F(NativeRecovery, AccountNameAndMissingCodes) {
  struct {
    const char* result;
    const char* described;  // empty: no form
  } cases[] = {
      {R"({"recovery_code":"C","recovery_username":"s1","user":{"username":"s2","display_name":"Sam"}})",
       "Recovery code for s1."},
      {R"({"recovery_code":"C","recovery_username":"s1","user":{"username":"s1","display_name":""}})",
       "Recovery code for s1."},
      {R"({"recovery_code":"C","recovery_username":"s1","user":{"username":"s1","display_name":7}})",
       "Recovery code for s1."},
      {R"({"Recovery_Code":"C","recovery_username":"s1","user":{"username":"s1","display_name":"Sam"}})",
       "Recovery code for Sam."},
      {R"({"recovery_code":"C","recovery_username":5})", "Recovery code for ."},
      {R"({"recovery_code":""})", ""},
      {R"({"recovery_code":12})", ""},
      {R"({"user":{"username":"s1"}})", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // A fresh desktop per case makes the form count start at zero again.
    desktop = accountDesktop{};
    if (*c.described)
      desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
    showRecovery(desktop.kit(), desktop.owner, jsonValue::parse(c.result));
    ASSERT_EQ(desktop.forms.size(), *c.described ? 1u : 0u);
    if (*c.described) {
      // A position of 0 from rfind means the description starts with the text; the closing full
      // stop in it keeps "s1." from matching a longer name.
      EXPECT_EQ(desktop.forms[0].description.rfind(c.described, 0), 0u);
    }
  }
}

}  // namespace
}  // namespace talvek
