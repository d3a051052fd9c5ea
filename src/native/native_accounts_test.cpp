/*
 * Drives nativeAccountAction against a scripted desktop and checks the forms, requests and
 * messages it leaves behind. The fixture's engine answers auth-state and auth-users from the
 * members state and users; any other path stores its body in sent and gets reply. A test sets
 * those members, queues one step for each form it expects and calls run, which also checks that
 * the owner was disabled once and enabled again. Two tables cover the forms and the refusals, and
 * the remaining tests take up single cases.
 */
#include "native/native_accounts.h"

#include <gtest/gtest.h>

#include "native/native_account_fixture.h"

namespace talvek {
namespace {

using keyList = std::vector<std::string>;
using messageList = std::vector<std::pair<std::string, std::string>>;

const jsonValue admin = {
    {"id", "1"}, {"role", "admin"}, {"display_name", "Owner"}, {"username", "owner"}};
const jsonValue staff = {
    {"id", "2"}, {"role", "staff"}, {"display_name", "Kim"}, {"username", "kim"}};

class NativeAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are read at each request, so a step can change reply between two submits. The
    // function lives in desktop and must be installed again whenever desktop is replaced.
    desktop.answer = [this](std::string_view path, const jsonValue& body) -> jsonValue {
      if (path == "auth-state") return state;
      if (path == "auth-users") return users;
      sent = body;
      return reply;
    };
  }
  void signedIn(const jsonValue& user) {
    state = okResponse({{"authenticated", true}, {"user", user}});
  }
  // Not usable with a gone owner, since it expects one modalOwner call. An early return still has
  // to pass here: the owner must be restored on each path that disabled it.
  void run(std::string_view action, std::string_view userID = "") {
    nativeAccountAction(desktop.kit(), desktop.owner, desktop.engine(), action, userID);
    EXPECT_EQ(desktop.modalCalls, 1);
    EXPECT_EQ(desktop.disabled, 0) << "the owner is enabled again";
    // A step left over means an expected form was never shown.
    EXPECT_TRUE(desktop.steps.empty());
  }
  // Table rows share one test object, so each starts with a fresh desktop. SetUp puts the answer
  // function back; state, users, reply and sent keep their values.
  void reset() {
    desktop = accountDesktop{};
    SetUp();
  }

  accountDesktop desktop;
  jsonValue state;
  // Text ids with numeric enabled flags: Kim, id 2, is the disabled one, and Owner has the id of
  // the signed-in admin.
  jsonValue users = okResponse({{"users",
                                 {{{"id", "1"},
                                   {"display_name", "Owner"},
                                   {"username", "owner"},
                                   {"role", "admin"},
                                   {"enabled", 1}},
                                  {{"id", "2"},
                                   {"display_name", "Kim"},
                                   {"username", "kim"},
                                   {"role", "staff"},
                                   {"enabled", 0}},
                                  {{"id", "3"},
                                   {"display_name", "Ann"},
                                   {"username", "ann"},
                                   {"role", "admin"},
                                   {"enabled", 1}}}}});
  // Has no recovery code, so an accepted form is not followed by a second one.
  jsonValue reply = okResponse({{"user", staff}});
  jsonValue sent;
};

// Each row gives the form an action must show and the body it must send once typed is laid over
// the initial values. For edit on account 3 the form starts on Administrator and Enabled; typing
// Staff gives role "staff", while the untouched choice gives enabled true. The reset row types two
// different passwords and expects both in the body, so a mismatch must not be stopped before the
// engine.
TEST_F(NativeAccounts, FormsSendTheirValuesWithTheConvertedMembers) {
  struct {
    const char* action;
    const char* userID;
    const char* title;
    const char* description;
    const char* submitLabel;
    keyList keys;
    keyList initial;  // initial values in field order
    nativeValues typed;
    const char* path;
    jsonValue body;
  } cases[] = {
      {"add",
       "",
       "TALVEK POS · Add staff",
       "Staff use shop functions. Administrators also manage accounts and settings.",
       "Add staff",
       {"display_name", "username", "role", "password", "confirm_password", "current_password"},
       {"", "", "Staff", "", "", ""},
       {{"display_name", "Lee"},
        {"username", "lee"},
        {"role", "Administrator"},
        {"password", "pw12"},
        {"confirm_password", "pw12"},
        {"current_password", "mine"}},
       "auth-add",
       {{"confirm_password", "pw12"},
        {"current_password", "mine"},
        {"display_name", "Lee"},
        {"password", "pw12"},
        {"role", "admin"},
        {"username", "lee"}}},
      {"edit",
       "2",
       "TALVEK POS · Edit staff · Kim",
       "Disabled staff cannot sign in. Their saved receipts stay available.",
       "Save changes",
       {"display_name", "username", "role", "enabled", "current_password"},
       {"Kim", "kim", "Staff", "Disabled", ""},
       {{"current_password", "mine"}},
       "auth-update",
       {{"id", "2"},
        {"current_password", "mine"},
        {"display_name", "Kim"},
        {"enabled", false},
        {"role", "staff"},
        {"username", "kim"}}},
      {"edit",
       "3",
       "TALVEK POS · Edit staff · Ann",
       "Disabled staff cannot sign in. Their saved receipts stay available.",
       "Save changes",
       {"display_name", "username", "role", "enabled", "current_password"},
       {"Ann", "ann", "Administrator", "Enabled", ""},
       {{"role", "Staff"}, {"current_password", "mine"}},
       "auth-update",
       {{"id", "3"},
        {"current_password", "mine"},
        {"display_name", "Ann"},
        {"enabled", true},
        {"role", "staff"},
        {"username", "ann"}}},
      {"reset",
       "2",
       "TALVEK POS · Reset password · Kim",
       "",
       "Reset password",
       {"password", "confirm_password", "current_password"},
       {"", "", ""},
       {{"password", "new1"}, {"confirm_password", "new2"}, {"current_password", "mine"}},
       "auth-reset",
       {{"id", "2"},
        {"confirm_password", "new2"},
        {"current_password", "mine"},
        {"password", "new1"}}},
      {"profile",
       "",
       "TALVEK POS · Edit my account",
       "",
       "Save changes",
       {"display_name", "username", "current_password"},
       {"Owner", "owner", ""},
       {{"display_name", "Boss"}, {"current_password", "mine"}},
       "auth-change",
       {{"current_password", "mine"}, {"display_name", "Boss"}, {"username", "owner"}}},
      {"password",
       "",
       "TALVEK POS · Change password",
       "",
       "Save password",
       {"password", "confirm_password", "current_password"},
       {"", "", ""},
       {{"password", "new1"}, {"confirm_password", "new1"}, {"current_password", "mine"}},
       "auth-change",
       {{"confirm_password", "new1"}, {"current_password", "mine"}, {"password", "new1"}}},
      {"recovery",
       "",
       "TALVEK POS · New recovery code",
       "This replaces your previous recovery code. Save the new code somewhere private.",
       "Create recovery code",
       {"current_password"},
       {""},
       {{"current_password", "mine"}},
       "auth-recovery-code",
       {{"current_password", "mine"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.userID);
    reset();
    signedIn(admin);
    desktop.steps.push_back([&](const scriptedForm& form) { return form.accept(c.typed); });
    run(c.action, c.userID);
    // An ASSERT, since the lines below index the first form; a single form also shows that no
    // recovery code followed.
    ASSERT_EQ(desktop.forms.size(), 1u);
    const shownForm& form = desktop.forms[0];
    EXPECT_FALSE(form.signIn);
    EXPECT_FALSE(form.offerRecovery);
    EXPECT_EQ(form.title, c.title);
    EXPECT_EQ(form.description, c.description);
    EXPECT_EQ(form.submitLabel, c.submitLabel);
    EXPECT_EQ(form.keys(), c.keys);
    keyList initial;
    for (const nativeField& f : form.fields) initial.push_back(f.Value);
    EXPECT_EQ(initial, c.initial);
    const nativeField* current = form.field("current_password");
    EXPECT_EQ(current->Label, "Your current password");
    EXPECT_TRUE(current->Secret);
    // The form's request is the last one: after auth-state alone, or after auth-state and
    // auth-users for edit and reset.
    EXPECT_EQ(desktop.requests.back().first, c.path);
    EXPECT_EQ(sent, c.body);
    EXPECT_TRUE(desktop.messages.empty());
  }
}

TEST_F(NativeAccounts, ChoiceFieldsOfferAccessAndSignInChoices) {
  signedIn(admin);
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  run("edit", "2");
  const shownForm& form = desktop.forms.at(0);
  EXPECT_EQ(form.field("role")->Label, "Access");
  EXPECT_EQ(form.field("role")->Choices, (keyList{"Staff", "Administrator"}));
  EXPECT_EQ(form.field("enabled")->Label, "Sign-in access");
  EXPECT_EQ(form.field("enabled")->Choices, (keyList{"Enabled", "Disabled"}));
  EXPECT_EQ(form.field("display_name")->Label, "Staff name");
  EXPECT_EQ(form.field("username")->Label, "Login name");
  EXPECT_EQ(desktop.paths(), (keyList{"auth-state", "auth-users"})) << "cancelling sends nothing";
}

// Each row must end without a form, either with one message or silently. No steps are queued, so a
// form that did appear would be reported as unexpected.
TEST_F(NativeAccounts, RefusalsAndSilentEnds) {
  struct {
    const char* name;
    jsonValue user;  // null: the state request fails
    const char* action;
    const char* userID;
    jsonValue userList;
    const char* message;  // empty: none
  } cases[] = {
      {"staff adds", staff, "add", "", nullptr, "Only administrators can manage staff."},
      {"staff edits", staff, "edit", "1", nullptr, "Only administrators can manage staff."},
      {"staff resets", staff, "reset", "1", nullptr, "Only administrators can manage staff."},
      {"role not a text",
       {{"id", "1"}, {"role", 1}},
       "add",
       "",
       nullptr,
       "Only administrators can manage staff."},
      {"own account", admin, "edit", "1", nullptr, "Choose another staff account."},
      {"own account reset", admin, "reset", "1", nullptr, "Choose another staff account."},
      {"no such account", admin, "edit", "9", nullptr, "Choose another staff account."},
      {"numeric ids", admin, "edit", "2",
       okResponse({{"users", {{{"id", 2}, {"display_name", "Kim"}}}}}),
       "Choose another staff account."},
      {"users not a list", admin, "reset", "2", okResponse({{"users", "Kim"}}),
       "Choose another staff account."},
      {"user list refused", admin, "edit", "2",
       failResponse("Only administrators can manage staff."),
       "Only administrators can manage staff."},
      {"unknown action", admin, "delete", "2", nullptr, ""},
      {"staff unknown action", staff, "promote", "", nullptr, ""},
      {"not signed in", nullptr, "profile", "", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    // A failed state request ends the action like a signed-out user, without a message.
    if (c.user.is_null())
      state = failResponse("Sign in to continue.");
    else
      signedIn(c.user);
    // reset does not restore users, so a list set here stays for the rows after it. The rows
    // relying on the default list therefore have to come before the first that replaces it.
    if (!c.userList.is_null()) users = c.userList;
    run(c.action, c.userID);
    EXPECT_TRUE(desktop.forms.empty());
    messageList expected;
    // Tests the first character: an empty text means no message is expected.
    if (*c.message) expected.emplace_back("TALVEK POS", c.message);
    EXPECT_EQ(desktop.messages, expected);
  }
}

// The user's own id is the number 1 and the listed one the text "1". The comparison is by JSON
// type and value, so the listed Owner counts as another account and the form opens.
TEST_F(NativeAccounts, OwnIdOfAnotherTypeIsAnotherAccount) {
  signedIn({{"id", 1}, {"role", "admin"}});
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  run("reset", "1");
  EXPECT_EQ(desktop.forms.at(0).title, "TALVEK POS · Reset password · Owner");
}

TEST_F(NativeAccounts, AGoneOwnerShowsNothing) {
  signedIn(admin);
  desktop.ownerExists = false;
  // Called directly, because run expects the owner to have been disabled once.
  nativeAccountAction(desktop.kit(), desktop.owner, desktop.engine(), "profile", "");
  EXPECT_EQ(desktop.modalCalls, 0);
  EXPECT_TRUE(desktop.requests.empty());
  EXPECT_TRUE(desktop.forms.empty());
}

TEST_F(NativeAccounts, NotSignedInShowsNothing) {
  // The answer carries a full admin user, so the authenticated flag alone has to stop the action.
  state = okResponse({{"authenticated", false}, {"user", admin}});
  run("profile");
  EXPECT_TRUE(desktop.forms.empty());
  EXPECT_TRUE(desktop.messages.empty());
}

// Walks through a refusal and a success in one form. The first submit gets the problem text back
// and the form stays open; the step then swaps reply, and the second submit brings a recovery
// code. That code must open a second form, answered by the second step.
TEST_F(NativeAccounts, RefusedRequestsStayInTheFormAndCodesAreShown) {
  signedIn(staff);
  reply = failResponse("Your current password is incorrect.");
  desktop.steps.push_back([this](const scriptedForm& form) {
    EXPECT_EQ(form.submit({{"current_password", "wrong"}}), "Your current password is incorrect.");
    reply =
        okResponse({{"user", staff}, {"recovery_code", "N3W0-C0DE"}, {"recovery_username", "kim"}});
    return form.accept({{"current_password", "right"}});
  });
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  run("recovery");
  ASSERT_EQ(desktop.forms.size(), 2u);
  EXPECT_EQ(desktop.forms[1].title, "TALVEK POS · Save recovery code");
  // rfind from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(desktop.forms[1].description.rfind("Recovery code for Kim.", 0), 0u);
  EXPECT_EQ(desktop.forms[1].field("code")->Value, "N3W0-C0DE");
}

// The listed account has only an id and a numeric name. The number 17 shows as its text, a missing
// username as the nil text expected below, a missing role as Staff and a missing enabled flag as
// Enabled.
TEST_F(NativeAccounts, AbsentMembersShowAsNil) {
  signedIn({{"id", "1"}, {"role", "admin"}});
  users = okResponse({{"users", {{{"id", "4"}, {"display_name", 17}}}}});
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  run("edit", "4");
  const shownForm& form = desktop.forms.at(0);
  EXPECT_EQ(form.title, "TALVEK POS · Edit staff · 17");
  EXPECT_EQ(form.field("display_name")->Value, "17");
  EXPECT_EQ(form.field("username")->Value, "<nil>");
  EXPECT_EQ(form.field("role")->Value, "Staff");
  EXPECT_EQ(form.field("enabled")->Value, "Enabled");
}

}  // namespace
}  // namespace talvek
