// The native sign-in and staff flows in real GTK windows under X, driven by the keyboard,
// against the sample engine through the engine channel.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <regex>

#include "desktop/desktop_dialogs.h"
#include "engine/engine_channel.h"
#include "launcher/desktop_accounts.h"
#include "native/native_accounts.h"
#include "native/native_gui_linux_fixture.h"
#include "native/native_login.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

const char* const ownerPassword = "owner-pass";

// These three use the open form without a null check, so steps call them only once a form is known
// to be open, usually after formTitled.
int focused() { return openForm()->view->focusedControl(); }
nativeFormModel& form() { return *openForm()->model; }
std::string controlText(int id) { return openForm()->view->controlText(id); }

// Waits for the form with that title to be open and focused.
std::function<bool()> formTitled(std::string title) {
  // A form that is already closing is skipped, or the next keys could go to the form just
  // answered. A focus of 0 means that no control is ready for typing yet.
  return waitFor([title] {
    auto* open = openForm();
    return open != nullptr && open->model->options().title == title &&
           !nativeClosing().contains(open->view->handle()) && focused() != 0;
  });
}

std::function<bool()> focusIs(int id) {
  return waitFor([id] { return focused() == id; });
}

// Presses Tab until the control has the focus.
std::function<bool()> tabTo(int id) {
  // The step is polled until it returns true, and Tab is pressed only on polls 0, 5, 10 and so on,
  // so the focus can move before the next press. The count is shared because copying a
  // std::function copies its captures, and each copy would otherwise count for itself.
  auto ticks = std::make_shared<int>(0);
  return [id, ticks] {
    if (focused() == id) return true;
    if ((*ticks)++ % 5 == 0) pressKey("Tab");
    return false;
  };
}

// The name is captured by value because the step runs later, when this function has returned.
std::function<bool()> key(std::string name) {
  return act([name] { pressKey(name); });
}

std::function<bool()> type(std::string text) {
  return act([text] { typeText(text); });
}

std::function<bool()> screenshot(std::string name) {
  return act([name] { saveWindowScreenshot(openForm()->view->handle(), "accounts-" + name); });
}

// Opens the choice popup of the focused field, moves by one row and takes it.
std::vector<std::function<bool()>> chooseNext(int field, const std::string& move,
                                              const std::string& expected) {
  // Return both opens the popup and takes the row, so the popup must be up and settled before the
  // move key is sent. The last wait proves that the choice reached the field: with "sam (s2)"
  // shown, "Up" has to give "Sam (s1)".
  return {key("Return"), waitFor([] { return openChoice() != nullptr; }),
          settle(),      key(move),
          key("Return"), waitFor([field, expected] { return controlText(field) == expected; })};
}

// The shown top-level window of that GTK type, or null.
GtkWidget* shownWindowOf(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    // A window can exist without being on screen, so only mapped ones count. If several match, the
    // last in the list is returned.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_mapped(widget)) found = widget;
  }
  // Frees the list alone; the windows in it still belong to GTK.
  g_list_free(windows);
  return found;
}

GtkWidget* shownMessageBox() { return shownWindowOf(GTK_TYPE_MESSAGE_DIALOG); }
GtkWidget* saveChooser() { return shownWindowOf(GTK_TYPE_FILE_CHOOSER_DIALOG); }

// Reads the message box, keeps its picture and dismisses it with the keyboard.
std::vector<std::function<bool()>> answerMessage(std::string* title, std::string* text,
                                                 std::string picture) {
  // The title and text are written when the step runs, so both pointers must stay valid until the
  // script has finished.
  return {waitFor([] { return shownMessageBox() != nullptr; }), settle(10), act([=] {
            GtkWidget* box = shownMessageBox();
            gchar* shown = nullptr;
            // g_object_get hands over a copy of the text that has to be freed, while the title
            // read below belongs to the window and must not be.
            g_object_get(box, "text", &shown, nullptr);
            *text = shown ? shown : "";
            g_free(shown);
            *title = gtk_window_get_title(GTK_WINDOW(box));
            saveWindowScreenshot(box, "accounts-" + picture);
            // Key presses go to the window with the X focus, so the box gets it before Return. The
            // anchored pattern matches the bare title and leaves out forms titled "TALVEK POS ·
            // ...".
            xdotool("search --name '^TALVEK POS$' windowfocus");
          }),
          settle(), key("Return")};
}

// Flattens the parts in order, so single steps and the multi-step helpers can be mixed in one
// script.
std::vector<std::function<bool()>> join(std::vector<std::vector<std::function<bool()>>> parts) {
  std::vector<std::function<bool()>> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Waits for the system's save dialog, focuses it and runs the xdotool commands in it.
std::vector<std::function<bool()>> inSaveDialog(std::vector<std::string> commands) {
  return {waitFor([] { return saveChooser() != nullptr; }), settle(10), act([commands] {
            // Waits until the focus has really moved and then a little longer, since keys sent too
            // early would miss the dialog. The commands then run one after another.
            xdotool("search --name '^Save TALVEK POS file$' windowfocus --sync sleep 0.3");
            for (const std::string& command : commands) xdotool(command);
          })};
}

// From the sign-in form through "Forgot password?" to a submitted recovery form.
std::vector<std::function<bool()>> recoverWith(const std::string& code) {
  // The code is typed without moving first, so this relies on the form opening with its first
  // field focused. Fields 101 and 102 take the new password twice, and Return in the last one
  // submits.
  return {formTitled("TALVEK POS · Sign in"),
          tabTo(recoverButtonId),
          key("Return"),
          formTitled("TALVEK POS · Recover your account"),
          screenshot("recovery"),
          type(code),
          key("Tab"),
          focusIs(101),
          type("new-pass"),
          key("Tab"),
          focusIs(102),
          type("new-pass"),
          key("Return")};
}

// Gives each test its own workspace folder, a Python engine process working on it, and an owner
// window for the forms. Tests prepare accounts by calling the engine directly, run a native flow
// while a script presses the keys, then ask the engine what was really stored.
class DesktopAccountsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display or the engine sources the test is skipped, not failed.
    if (!openDisplay()) GTEST_SKIP() << "no display";
    auto source = platform::environmentVariable("TALVEK_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "TALVEK_SOURCE_DIR is not set";
    platform::quietChildProcessErrors();
    platform::childSpec command;
    command.program = "/usr/bin/python3";
    command.arguments = {platform::utf8FromPath(platform::pathFromUTF8(*source) / "engine-sample" /
                                                "commercial_entry.py"),
                         "--data", platform::utf8FromPath(workspace.path())};
    auto started = startEngineChild(command, workspace.path());
    ASSERT_TRUE(started) << started.error().text;
    shop = std::move(*started);
    kit = desktopAccountKit(forms);
    // Created here and not with the fixture, because a GTK window needs the display opened above.
    owner.emplace();
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when there is no engine to stop.
    if (shop) (void)shop->stop();
  }

  jsonValue call(std::string_view path, const jsonValue& body = nullptr) {
    return shop->call(path, body);
  }
  // For calls that must succeed. A refusal is recorded as a failure but does not end the test, and
  // the empty object returned then keeps lookups with a default working.
  jsonValue result(std::string_view path, const jsonValue& body = nullptr) {
    jsonValue response = call(path, body);
    EXPECT_EQ(response.value("ok", false), true) << path << ": " << response.dump();
    return response.value("result", jsonValue::object());
  }
  // Captures the fixture, so the returned function must not outlive the test.
  engineCall callEngine() {
    return [this](std::string_view path, const jsonValue& body) { return shop->call(path, body); };
  }
  // Leaves the owner signed in, so tests that start from the sign-in form call auth-logout first.
  jsonValue setUpCompany() {
    return result("auth-setup", {{"company_name", "Corner Shop"},
                                 {"password", ownerPassword},
                                 {"confirm_password", ownerPassword}});
  }
  // Has to be called while the owner is signed in, as the request confirms itself with the owner's
  // password.
  void addStaff(const std::string& username, const std::string& name, const std::string& password) {
    result("auth-add", {{"display_name", name},
                        {"username", username},
                        {"role", "staff"},
                        {"password", password},
                        {"confirm_password", password},
                        {"current_password", ownerPassword}});
  }
  jsonValue signedInUser() { return result("auth-state").value("user", jsonValue()); }
  bool ownerEnabled() { return gtk_widget_get_sensitive(owner->widget()) != FALSE; }

  // Members are destroyed in reverse order, so the folder outlives the engine working in it, and
  // the form host outlives the kit built on it.
  platform::testFolder workspace;
  std::unique_ptr<engine> shop;
  nativeFormHost forms;
  nativeAccountKit kit;
  std::optional<testOwnerWindow> owner;
};

TEST_F(DesktopAccountsWindow, SetUpThenTheRecoveryCodeIsSavedToAFile) {
  // The system's save dialog, watched: cancelled first, then given a path.
  fs::path target = workspace / "code.txt";
  std::vector<std::string> suggested;
  // Still opens the real dialog, but records each suggested name and checks that the dialog
  // belongs to the owner window.
  kit.saveDialog = [&](windowHandle dialogOwner, const std::string& name) {
    EXPECT_EQ(dialogOwner, owner->handle());
    suggested.push_back(name);
    return saveDialog(dialogOwner, name);
  };
  std::string code;
  formScript script(join({
      {formTitled("TALVEK POS · Create your company"), screenshot("set-up"), focusIs(100),
       type("Corner Shop"), key("Tab"), focusIs(101), type(ownerPassword), key("Tab"), focusIs(102),
       type(ownerPassword), key("Return"), formTitled("TALVEK POS · Save recovery code"),
       act([&] { code = controlText(firstFieldId); }), screenshot("recovery-code"), key("Return")},
      inSaveDialog({"key Escape"}),
      {waitFor([] {
         return form().problem == "Choose a file to save, or copy the code and select Cancel.";
       }),
       screenshot("recovery-code-cancelled-save"), key("Return")},
      inSaveDialog({"key ctrl+a", "type --delay 5 '" + target.string() + "'", "key Return"}),
  }));
  // The flow returns only when its forms are done, so the script has to exist beforehand. The new
  // workspace has no company, which is why this sign-in begins with the form that creates one.
  EXPECT_TRUE(nativeSignInAs(kit, owner->handle(), callEngine(), ""));
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();

  // Five groups of four characters joined by hyphens, 24 characters in all.
  EXPECT_TRUE(std::regex_match(code, std::regex("([0-9A-Z]{4}-){4}[0-9A-Z]{4}"))) << code;
  // One entry for the cancelled dialog and one for the completed save, both with the same
  // suggestion.
  EXPECT_EQ(suggested, std::vector<std::string>(2, "TALVEK-POS-recovery-code.txt"));
  // The file has Windows line ends on Linux too.
  EXPECT_EQ(platform::readBytes(target),
            "TALVEK POS recovery code for Owner\r\n" + code +
                "\r\nKeep private. Store separately from the app.\r\n");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type and keeps all permission bits, so the check fails if group or
  // others can read the code.
  EXPECT_EQ(info.st_mode & 07777, 0600);
  EXPECT_EQ(signedInUser().value("username", ""), "owner");
  EXPECT_EQ(result("auth-state").value("company_name", ""), "Corner Shop");
}

TEST_F(DesktopAccountsWindow, SignInAmongAccountsNamedAlikeMarksAWrongPassword) {
  setUpCompany();
  // The two names differ only in case, so their choices carry the username, while "Owner" stands
  // alone.
  addStaff("s1", "Sam", "sam1-pass");
  addStaff("s2", "sam", "sam2-pass");
  result("auth-logout");
  std::vector<std::string> choices;
  // The form starts on "sam (s2)", the previous user passed below, and the script moves to the
  // other Sam. After the refusal the right password is typed without clearing the field, so the
  // test also needs the wrong text to be replaced. The error mark must vanish through typing,
  // before Return is pressed.
  formScript script(join({
      {formTitled("TALVEK POS · Sign in"), act([&] { choices = form().fields()[0].Choices; }),
       waitFor([] { return controlText(100) == "sam (s2)"; }), screenshot("sign-in-employees"),
       focusIs(100)},
      chooseNext(100, "Up", "Sam (s1)"),
      {tabTo(101), type("wrong"), key("Return"),
       waitFor([] { return !form().busy && form().invalidField == "password"; }), act([] {
         EXPECT_EQ(form().problem, "Incorrect password. Try again or choose Forgot password?");
         EXPECT_EQ(focused(), 101);
       }),
       screenshot("sign-in-wrong-password"), type("sam1-pass"),
       waitFor([] { return form().invalidField.empty(); }), key("Return")},
  }));
  EXPECT_TRUE(nativeSignInAs(kit, owner->handle(), callEngine(), "s2"));
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_EQ(choices, (std::vector<std::string>{"Owner", "Sam (s1)", "sam (s2)"}));
  EXPECT_EQ(signedInUser().value("username", ""), "s1");
}

TEST_F(DesktopAccountsWindow, ForgotPasswordAndBackThenRecoveryWithAWrongAndARightCode) {
  std::string code = setUpCompany().value("recovery_code", "");
  result("auth-logout");
  formScript refused(join({
      recoverWith("0000-0000-0000-0000-0000"),
      {waitFor([] { return !form().busy && form().invalidField == "recovery_code"; }), act([] {
         EXPECT_EQ(form().problem, "The password or recovery code is incorrect.");
         EXPECT_FALSE(form().errorStarted.has_value()) << "no shake";
         EXPECT_EQ(focused(), 100);
       }),
       screenshot("recovery-wrong-code"), key("Escape"), formTitled("TALVEK POS · Sign in"),
       key("Escape")},
  }));
  // The first Escape leads from recovery back to the sign-in form and the second closes that, so
  // nobody is signed in.
  EXPECT_FALSE(nativeSignInAs(kit, owner->handle(), callEngine(), ""));
  EXPECT_TRUE(refused.finished()) << "stopped at step " << refused.reached();

  std::string newCode;
  // The earlier wrong attempt must not have used up the real code. Escape on the last form only
  // declines to save the new code: the recovery stands and the flow still reports success.
  formScript recovered(join({
      recoverWith(code),
      {formTitled("TALVEK POS · Save recovery code"),
       act([&] { newCode = controlText(firstFieldId); }), key("Escape")},
  }));
  EXPECT_TRUE(nativeSignInAs(kit, owner->handle(), callEngine(), ""));
  EXPECT_TRUE(recovered.finished()) << "stopped at step " << recovered.reached();
  EXPECT_FALSE(newCode.empty());
  EXPECT_NE(newCode, code);
  result("auth-logout");
  // Sent without a username, which works here with the owner as the only account.
  EXPECT_TRUE(result("auth-login", {{"password", "new-pass"}}).value("authenticated", false));
}

TEST_F(DesktopAccountsWindow, AnAdministratorAddsEditsAndResetsStaff) {
  setUpCompany();
  bool disabledMeanwhile = false;
  std::string described;
  // Tab passes over field 102 untouched, so the new account keeps the preset role, expected as
  // "staff" below. The last password is the owner's, which confirms the change.
  formScript added({
      formTitled("TALVEK POS · Add staff"),
      act([&] { disabledMeanwhile = !ownerEnabled(); }),
      screenshot("add-staff"),
      type("Kim Lee"),
      key("Tab"),
      focusIs(101),
      type("kim"),
      key("Tab"),
      focusIs(102),
      key("Tab"),
      focusIs(103),
      type("kim-pass"),
      key("Tab"),
      focusIs(104),
      type("kim-pass"),
      key("Tab"),
      focusIs(105),
      type(ownerPassword),
      key("Return"),
      formTitled("TALVEK POS · Save recovery code"),
      act([&] { described = form().options().description; }),
      key("Escape"),
  });
  nativeAccountAction(kit, owner->handle(), callEngine(), "add", "");
  EXPECT_TRUE(added.finished()) << "stopped at step " << added.reached();
  // The flag was taken while the form was open; together with the next check it shows that the
  // owner window is disabled for the form and enabled again afterwards.
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(ownerEnabled());
  // Finding the text at position 0 makes this a test of how the description begins.
  EXPECT_EQ(described.rfind("Recovery code for Kim Lee.", 0), 0u) << described;
  jsonValue users = result("auth-users")["users"];
  ASSERT_EQ(users.size(), 2u);
  // Plain nlohmann::json sorts its keys, so field order does not matter here. The comparison is of
  // whole objects, so an extra field in the reply, such as password data, would fail it.
  EXPECT_EQ(nlohmann::json(users[1]), nlohmann::json({{"id", "2"},
                                                      {"display_name", "Kim Lee"},
                                                      {"username", "kim"},
                                                      {"role", "staff"},
                                                      {"enabled", 1}}));

  // Checks first that the form shows the stored values, then changes role and state, each by one
  // row down.
  formScript edited(join({
      {formTitled("TALVEK POS · Edit staff · Kim Lee"), act([] {
         EXPECT_EQ(controlText(100), "Kim Lee");
         EXPECT_EQ(controlText(101), "kim");
         EXPECT_EQ(controlText(102), "Staff");
         EXPECT_EQ(controlText(103), "Enabled");
       }),
       tabTo(102)},
      chooseNext(102, "Down", "Administrator"),
      {tabTo(103)},
      chooseNext(103, "Down", "Disabled"),
      {screenshot("edit-staff"), tabTo(104), type(ownerPassword), key("Return")},
  }));
  nativeAccountAction(kit, owner->handle(), callEngine(), "edit", "2");
  EXPECT_TRUE(edited.finished()) << "stopped at step " << edited.reached();
  users = result("auth-users")["users"];
  EXPECT_EQ(users[1].value("role", ""), "admin");
  EXPECT_EQ(users[1].value("enabled", -1), 0);

  // The refused attempt leaves the form open, so the same script can go on. Ctrl+a selects
  // "not-mine" so that the right password replaces it instead of being appended.
  formScript reset({
      formTitled("TALVEK POS · Reset password · Kim Lee"),
      type("kim-new1"),
      key("Tab"),
      focusIs(101),
      type("kim-new1"),
      key("Tab"),
      focusIs(102),
      type("not-mine"),
      key("Return"),
      waitFor([] { return form().problem == "Your current password is incorrect."; }),
      screenshot("reset-wrong-current-password"),
      focusIs(102),
      key("ctrl+a"),
      type(ownerPassword),
      key("Return"),
  });
  nativeAccountAction(kit, owner->handle(), callEngine(), "reset", "2");
  EXPECT_TRUE(reset.finished()) << "stopped at step " << reset.reached();

  // The edit above disabled this account, so it is enabled again before its new password is tried.
  // The role is not sent and must still be "admin" at the login.
  result("auth-update", {{"id", "2"}, {"enabled", true}, {"current_password", ownerPassword}});
  result("auth-logout");
  EXPECT_EQ(result("auth-login", {{"username", "kim"}, {"password", "kim-new1"}})
                .value("user", jsonValue())
                .value("role", ""),
            "admin");
}

TEST_F(DesktopAccountsWindow, RefusalsForStaffAndTheOwnAccountAndACancelledForm) {
  setUpCompany();
  addStaff("kim", "Kim", "kim-pass");
  result("auth-logout");
  result("auth-login", {{"username", "kim"}, {"password", "kim-pass"}});

  std::string title, text;
  // No form is expected here: the refusal comes as a message box, which the script reads and
  // closes.
  formScript staffRefused(answerMessage(&title, &text, "refused-staff"));
  nativeAccountAction(kit, owner->handle(), callEngine(), "add", "");
  EXPECT_TRUE(staffRefused.finished()) << "stopped at step " << staffRefused.reached();
  EXPECT_EQ(title, "TALVEK POS");
  EXPECT_EQ(text, "Only administrators can manage staff.");
  EXPECT_TRUE(ownerEnabled());

  result("auth-logout");
  result("auth-login", {{"username", "owner"}, {"password", ownerPassword}});
  formScript ownRefused(answerMessage(&title, &text, "refused-own-account"));
  // "1" is the owner's own id, and this action is meant for other accounts, so even an
  // administrator is refused.
  nativeAccountAction(kit, owner->handle(), callEngine(), "edit", "1");
  EXPECT_TRUE(ownRefused.finished()) << "stopped at step " << ownRefused.reached();
  EXPECT_EQ(text, "Choose another staff account.");

  // The new name and the correct password are both filled in, so only Escape can be the reason
  // that nothing is saved.
  formScript cancelled({
      formTitled("TALVEK POS · Edit my account"),
      act([] {
        EXPECT_EQ(controlText(100), "Owner");
        EXPECT_EQ(controlText(101), "owner");
      }),
      key("ctrl+a"),
      type("Boss"),
      tabTo(102),
      type(ownerPassword),
      screenshot("profile"),
      key("Escape"),
  });
  nativeAccountAction(kit, owner->handle(), callEngine(), "profile", "");
  EXPECT_TRUE(cancelled.finished()) << "stopped at step " << cancelled.reached();
  EXPECT_EQ(signedInUser().value("display_name", ""), "Owner");
  EXPECT_TRUE(ownerEnabled());
}

}  // namespace
}  // namespace talvek
