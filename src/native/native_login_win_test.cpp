// The native sign-in flow and the staff forms in real Win32 forms, driven by keyboard
// messages, against a small in-process shop that answers like the engine.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "app_window/gui_win_fixture.h"
#include "native/native_accounts.h"
#include "native/native_appearance.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_gui_win_fixture.h"
#include "native/native_login.h"
#include "native/native_owner_window.h"
#include "native/native_popup_motion.h"

namespace talvek {
namespace {

// Two accounts named alike; s2 signs in with "sam2-pass"; no recovery code is right.
// Once signed in, `user` is the account in use; staff are added with its password
// "owner-pass".
struct scriptedShop {
  bool signedIn = false;
  jsonValue user = nullptr;
  // Each call is kept in order with its path and body, so a test can compare what was sent last.
  std::vector<std::pair<std::string, jsonValue>> requests;

  // The request is recorded before it is answered, so refused calls are in the list as well.
  jsonValue call(std::string_view path, const jsonValue& body) {
    requests.emplace_back(std::string(path), body);
    auto refuse = [](const char* text) { return jsonValue{{"ok", false}, {"error", text}}; };
    if (path == "auth-state")
      return {{"ok", true},
              {"result",
               {{"authenticated", signedIn},
                {"user", user},
                {"company_name", "Corner Shop"},
                {"login_accounts",
                 {{{"username", "s1"}, {"name", "Sam"}}, {{"username", "s2"}, {"name", "sam"}}}}}}};
    if (path == "auth-login") {
      // Both fields must match, so the right password sent for s1 is refused just like a wrong one
      // for s2.
      if (body.value("username", "") != "s2" || body.value("password", "") != "sam2-pass")
        return refuse("The password is incorrect.");
      signedIn = true;
      return {{"ok", true}, {"result", {{"authenticated", true}}}};
    }
    if (path == "auth-recover") return refuse("The password or recovery code is incorrect.");
    if (path == "auth-add") {
      // Only the current password is checked here; the details of the new account are accepted as
      // they come, and the test compares them in the recorded body.
      if (body.value("current_password", "") != "owner-pass")
        return refuse("The password is incorrect.");
      return {{"ok", true}, {"result", {{"user", {{"id", "u3"}}}}}};
    }
    return refuse("Unknown path.");
  }
};

class NativeSignInWin : public ::testing::Test {
 protected:
  // GTEST_SKIP returns at once, so without a display the kit stays unfilled and the test body does
  // not run.
  void SetUp() override {
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    kit = nativeFormsKit(forms);
    // Messages are collected instead of shown, so a test can compare their texts or check that
    // there were none.
    kit.message = [this](const std::string&, const std::string& text) { messages.push_back(text); };
  }

  void onDesktop(const std::function<void(windowScript&)>& body) {
    withFormOwner(L"TALVEKSignInOwnerTest", 860, owner, body);
  }

  // The returned call holds this fixture, so it must not outlive the test; the calls of one test
  // share one shop and its signed-in state.
  engineCall engine() {
    return [this](std::string_view path, const jsonValue& body) { return shop.call(path, body); };
  }
  static HWND form() { return settledForm(); }
  // This needs an open form, because the first entry of an empty registry must not be read.
  static const nativeFormModel& model() { return *nativeDialogs().begin()->second.model; }
  static HWND control(int id) { return GetDlgItem(form(), id); }
  // GetFocus sees only the focus of the calling thread, so this has to run on the thread that owns
  // the form.
  static int focused() { return GetDlgCtrlID(GetFocus()); }
  // The order of the two checks matters: while no form is open, && stops before model() would read
  // an empty registry.
  static std::function<bool()> formTitled(std::string title) {
    return [title] { return form() != nullptr && model().options().title == title; };
  }
  static void keep(const std::string& name) {
    savePicturePNG(captureWindow(form()), windowsScreenshotFolder() / (name + ".png"));
  }
  // Tab until the control has the focus.
  static std::function<bool()> tabTo(int id) {
    // At most one Tab is posted per call and the answer is then false, so the key can be handled
    // before the focus is looked at again. A control that already has the focus gets no Tab.
    return [id] {
      if (focused() == id) return true;
      postKey(VK_TAB);
      return false;
    };
  }

  scriptedShop shop;
  nativeFormHost forms;
  nativeAccountKit kit;
  std::vector<std::string> messages;
  HWND owner = nullptr;
};

TEST_F(NativeSignInWin, EmployeeChoiceAndAWrongPasswordMarked) {
  onDesktop([&](windowScript& script) {
    // Filled while the form is open, because the expectation on it runs after nativeSignInAs has
    // returned.
    std::wstring employee;
    script.then(formTitled("TALVEK POS · Sign in"))
        .run([&] { employee = controlText(control(100)); })
        .then(tabTo(101))
        .run([] { postText(L"wrong"); })
        .run([] { postKey(VK_RETURN); })
        .then([] { return !model().busy && model().invalidField == "password"; })
        .run([] {
          // The form words this refusal itself; the shop only said "The password is incorrect."
          EXPECT_EQ(model().problem, "Incorrect password. Try again or choose Forgot password?");
          // The rejected field has the focus again, which the typing below relies on.
          EXPECT_EQ(focused(), 101);
          keep("accounts-sign-in-wrong-password");
          postText(L"sam2-pass");  // replaces the selected text
        })
        .then([] { return model().invalidField.empty(); })
        .run([] { postKey(VK_RETURN); });
    // The steps were laid down first because this call opens the form and returns only once the
    // sign-in has ended.
    EXPECT_TRUE(nativeSignInAs(kit, owner, engine(), "s2"));
    // The names Sam and sam differ only in letter case, so the choice shows the user name too.
    EXPECT_EQ(employee, L"sam (s2)");
    // The corrected password went out whole, without a rest of "wrong", and no further request
    // followed the accepted sign-in.
    EXPECT_EQ(shop.requests.back().second,
              jsonValue({{"password", "sam2-pass"}, {"username", "s2"}}));
  });
}

// Escape goes back one form at a time: from recovery to sign-in, and from sign-in out of the call,
// which then returns false.
TEST_F(NativeSignInWin, ForgotPasswordThenAWrongCodeAndBackToSignIn) {
  onDesktop([&](windowScript& script) {
    script.then(formTitled("TALVEK POS · Sign in"))
        .then(tabTo(recoverButtonId))
        .run([] { postKey(VK_RETURN); })
        .then(formTitled("TALVEK POS · Recover your account"))
        .run([] { postText(L"0000-0000-0000-0000-0000"); })
        .then(tabTo(101))
        .run([] { postText(L"new-pass"); })
        .then(tabTo(102))
        .run([] { postText(L"new-pass"); })
        .run([] { postKey(VK_RETURN); })
        .then([] { return !model().busy && model().invalidField == "recovery_code"; })
        .run([] {
          // Here the shop's own text is shown unchanged, unlike the wrong password in the sign-in
          // form.
          EXPECT_EQ(model().problem, "The password or recovery code is incorrect.");
          EXPECT_FALSE(model().errorStarted.has_value());
          keep("accounts-recovery-wrong-code");
          postKey(VK_ESCAPE);
        })
        .then(formTitled("TALVEK POS · Sign in"))
        .run([] { postKey(VK_ESCAPE); });
    EXPECT_FALSE(nativeSignInAs(kit, owner, engine(), ""));
    EXPECT_FALSE(shop.signedIn);
    // The refusal was shown inside the form, so nothing went through kit.message.
    EXPECT_TRUE(messages.empty());
  });
}

TEST_F(NativeSignInWin, AnAdministratorAddsStaffWithTheCurrentPassword) {
  // The state starts as a signed-in administrator, so the add form is the first one to open.
  shop.signedIn = true;
  shop.user = {{"id", "u1"}, {"role", "admin"}};
  onDesktop([&](windowScript& script) {
    script.then(formTitled("TALVEK POS · Add staff"))
        .run([] { postText(L"Ana Lima"); })
        .then(tabTo(101))
        .run([] { postText(L"ana"); })
        .then(tabTo(103))
        .run([] { postText(L"ana-pass"); })
        .then(tabTo(104))
        .run([] { postText(L"ana-pass"); })
        .then(tabTo(105))
        .run([] { postText(L"wrong"); })
        .run([] { postKey(VK_RETURN); })
        .then([] { return !model().problem.empty(); })
        .run([] {
          EXPECT_EQ(model().problem, "The password is incorrect.");
          keep("accounts-add-staff-wrong-password");
          // This replaces the whole text, whatever is selected. The other fields keep what was
          // typed before the refusal, as the body compared below shows.
          SetWindowTextW(control(105), L"owner-pass");
          postKey(VK_RETURN);
        });
    nativeAccountAction(kit, owner, engine(), "add", "");
    // The accepted request has closed the form by the time the call returns.
    EXPECT_TRUE(nativeDialogs().empty());
  });
  EXPECT_EQ(shop.requests.back().first, "auth-add");
  // The script never touches the role, so "staff" is what the form starts with. Objects of
  // nlohmann::json are sorted by key, so the order of the members plays no part.
  EXPECT_EQ(nlohmann::json(shop.requests.back().second),
            nlohmann::json({{"display_name", "Ana Lima"},
                            {"username", "ana"},
                            {"role", "staff"},
                            {"password", "ana-pass"},
                            {"confirm_password", "ana-pass"},
                            {"current_password", "owner-pass"}}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(NativeSignInWin, StaffUsersCannotManageOthers) {
  shop.signedIn = true;
  shop.user = {{"id", "u2"}, {"role", "staff"}};
  // The script has no steps because no form should open; each action is refused before that.
  onDesktop([&](windowScript&) {
    for (const char* action : {"add", "edit", "reset"})
      nativeAccountAction(kit, owner, engine(), action, "u1");
    // A refused action must not leave the owner disabled.
    EXPECT_TRUE(IsWindowEnabled(owner));
  });
  EXPECT_EQ(messages, std::vector<std::string>(3, "Only administrators can manage staff."));
  // The role in the auth-state answer is enough to refuse, so no request that changes an account
  // may be sent.
  for (const auto& [path, body] : shop.requests) EXPECT_EQ(path, "auth-state");
}

}  // namespace
}  // namespace talvek
