/*
 * Drives the whole sign-in flow against a scripted desktop and a scripted engine. Each test queues
 * engine states, replies by path and one step per expected form; a step plays the user by
 * submitting, accepting, cancelling or asking for recovery. Afterwards the tests look at the
 * recorded forms, messages and requests. The shared signIn helper also checks in each run that the
 * sign-in owner was restored and that every queued step was used.
 */
#include "native/native_login.h"

#include <gtest/gtest.h>

#include "native/native_account_fixture.h"

namespace talvek {
namespace {

using keyList = std::vector<std::string>;

// An engine state that leads to the sign-in form; only the account list differs between tests.
jsonValue signedOut(jsonValue accounts) {
  return {{"authenticated", false},
          {"setup_required", false},
          {"company_name", "Corner Shop"},
          {"credential_migration_required", false},
          {"login_accounts", std::move(accounts)}};
}

// The names differ only in case, so the labels become "Sam (s1)" and "sam (s2)".
const char* const twoSams = R"([{"username":"s1","name":"Sam"},{"username":"s2","name":"sam"}])";

// Holds the script and the records of one run. A test must fill states before it calls signIn,
// since the engine's answer reads the first one without checking for an empty list.
class NativeSignIn : public ::testing::Test {
 protected:
  // The engine: auth-state answers states in turn (the last one repeats); other paths
  // answer from `replies` by path.
  void SetUp() override {
    // The callback reads states and replies at the time of each request, so a step can change a
    // reply while its form is open.
    desktop.answer = [this](std::string_view path, const jsonValue&) -> jsonValue {
      if (path == "auth-state") {
        jsonValue state = states.front();
        // Keeps the last state in place, which lets a flow with several rounds run on a single
        // queued state.
        if (states.size() > 1) states.erase(states.begin());
        return state;
      }
      auto reply = replies.find(std::string(path));
      // A path without a prepared reply fails with a text of its own, so an unplanned request
      // shows up as a problem.
      return reply == replies.end() ? failResponse("unexpected") : reply->second;
    };
  }

  bool signIn(std::string_view previous = "") {
    // A non-null marker, so that code which merely cleared signInOwner instead of restoring it
    // would be caught.
    previousOwner = reinterpret_cast<windowHandle>(0x99);
    desktop.host.signInOwner = previousOwner;
    bool signedIn = nativeSignInAs(desktop.kit(), desktop.owner, desktop.engine(), previous);
    EXPECT_EQ(desktop.host.signInOwner, previousOwner);
    // A step left over means that fewer forms were shown than the test planned.
    EXPECT_TRUE(desktop.steps.empty());
    return signedIn;
  }

  accountDesktop desktop;
  std::vector<jsonValue> states;
  std::map<std::string, jsonValue> replies;
  windowHandle previousOwner = nullptr;
};

// Each state is answered with one cancelled form, whose contents are then compared. The states
// without a flag or without accounts show that missing members lead to the plain sign-in form.
TEST_F(NativeSignIn, StateDecidesTheForm) {
  struct {
    const char* name;
    jsonValue state;
    const char* title;
    const char* description;
    const char* submitLabel;
    keyList keys;
    bool offerRecovery;
  } cases[] = {
      {"set-up",
       {{"setup_required", true}, {"login_accounts", nullptr}},
       "TALVEK POS · Create your company",
       "Set up your company and owner password. You’ll receive a private recovery code next.",
       "Create company",
       {"company_name", "password", "confirm_password"},
       false},
      {"one account: no choice",
       signedOut(jsonValue::parse(R"([{"username":"owner"}])")),
       "TALVEK POS · Sign in",
       "Corner Shop\nEnter your password to continue.",
       "Sign in",
       {"password"},
       true},
      {"accounts not a list",
       signedOut("owner"),
       "TALVEK POS · Sign in",
       "Corner Shop\nEnter your password to continue.",
       "Sign in",
       {"password"},
       true},
      {"two accounts: employee choice",
       signedOut(jsonValue::parse(twoSams)),
       "TALVEK POS · Sign in",
       "Corner Shop\nEnter your password to continue.",
       "Sign in",
       {"username", "password"},
       true},
      {"company name not a text",
       {{"company_name", 12}},
       "TALVEK POS · Sign in",
       "12\nEnter your password to continue.",
       "Sign in",
       {"password"},
       true},
      {"no company name",
       jsonValue::object(),
       "TALVEK POS · Sign in",
       "<nil>\nEnter your password to continue.",
       "Sign in",
       {"password"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop = accountDesktop{};
    // The new desktop has lost its engine callback, so SetUp has to install it again. The states
    // and replies belong to the fixture and are not reset by this.
    SetUp();
    states = {okResponse(c.state)};
    desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
    EXPECT_FALSE(signIn());
    ASSERT_EQ(desktop.forms.size(), 1u);
    const shownForm& form = desktop.forms[0];
    EXPECT_TRUE(form.signIn);
    EXPECT_EQ(form.owner, desktop.owner);
    // The owner recorded while the form was up, in contrast to the check in signIn, which looks
    // after the flow has ended.
    EXPECT_EQ(form.signInOwner, desktop.owner);
    EXPECT_EQ(form.title, c.title);
    EXPECT_EQ(form.description, c.description);
    EXPECT_EQ(form.submitLabel, c.submitLabel);
    EXPECT_EQ(form.keys(), c.keys);
    EXPECT_EQ(form.offerRecovery, c.offerRecovery);
    // Among the forms shown here, exactly the fields with "password" in their key are hidden; the
    // company name and the employee choice stay readable.
    for (const nativeField& f : form.fields)
      EXPECT_EQ(f.Secret, f.Key.find("password") != std::string::npos) << f.Key;
    // A cancelled form must send nothing beyond the one question for the state.
    EXPECT_EQ(desktop.paths(), keyList{"auth-state"});
  }
}

// User name "s1" occurs twice and the later label is chosen. "S2" matches no account, because user
// names are compared with their case, so the first label is selected, as it is for an empty
// previous name.
TEST_F(NativeSignIn, EmployeeChoiceStartsOnThePreviousUser) {
  const char* accounts = R"([{"username":"s1","name":"Sam"},{"username":"s2","name":"sam"},
                             {"username":"s1","name":"Sam"},{"username":"kim"}])";
  struct {
    const char* previous;
    const char* selected;
  } cases[] = {{"s2", "sam (s2)"},
               {"s1", "Sam (s1) · 2"},
               {"kim", "kim"},
               {"S2", "Sam (s1)"},
               {"", "Sam (s1)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previous);
    desktop = accountDesktop{};
    SetUp();
    states = {okResponse(signedOut(jsonValue::parse(accounts)))};
    desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
    signIn(c.previous);
    // Uses at() so that a flow that showed no form fails with an exception instead of reading past
    // the end.
    const nativeField* employee = desktop.forms.at(0).field("username");
    ASSERT_NE(employee, nullptr);
    EXPECT_EQ(employee->Label, "Employee");
    EXPECT_EQ(employee->Value, c.selected);
    EXPECT_EQ(employee->Choices, (keyList{"Sam (s1)", "sam (s2)", "Sam (s1) · 2", "kim"}));
  }
}

// One form stays open through an unknown employee, a wrong password and a good one.
TEST_F(NativeSignIn, SignInSendsTheChosenUserNameAndMarksWrongPasswords) {
  states = {okResponse(signedOut(jsonValue::parse(twoSams))),
            okResponse({{"authenticated", true}})};
  replies["auth-login"] = failResponse("The password is incorrect.");
  desktop.steps.push_back([this](const scriptedForm& form) {
    EXPECT_EQ(form.submit({{"username", "Nobody"}, {"password", "x"}}),
              "Choose an employee to sign in.");
    // The one request so far is the auth-state that came before the form.
    EXPECT_TRUE(desktop.requests.size() == 1) << "no request for an unknown label";
    EXPECT_EQ(form.submit({{"username", "sam (s2)"}, {"password", "bad"}}),
              "The password is incorrect.");
    // Changes the reply while the form is open, so the same path now succeeds for the accept that
    // follows.
    replies["auth-login"] = okResponse({{"authenticated", true}, {"user", {{"id", "2"}}}});
    return form.accept({{"username", "sam (s2)"}, {"password", "good"}});
  });
  EXPECT_TRUE(signIn());
  // No second auth-state follows: an accepted form ends the flow without asking the engine again,
  // so the queued authenticated state is not needed.
  ASSERT_EQ(desktop.paths(), (keyList{"auth-state", "auth-login", "auth-login"}));
  // The body carries the user name "s2" and not the label "sam (s2)" that the form handed over.
  EXPECT_EQ(desktop.requests[2].second, jsonValue({{"password", "good"}, {"username", "s2"}}));
  EXPECT_EQ(desktop.forms.size(), 1u) << "no recovery code, nothing more shown";
}

// With a single account the form has no employee field, and the request must not contain a
// username key at all.
TEST_F(NativeSignIn, OneAccountSendsOnlyThePassword) {
  states = {okResponse(signedOut(jsonValue::parse(R"([{"username":"owner"}])")))};
  replies["auth-login"] = okResponse({{"authenticated", true}});
  desktop.steps.push_back([](const scriptedForm& form) {
    return form.accept({{"password", "pw"}});
  });
  EXPECT_TRUE(signIn());
  EXPECT_EQ(desktop.requests.back(),
            (std::pair<std::string, jsonValue>{"auth-login", {{"password", "pw"}}}));
}

TEST_F(NativeSignIn, ForgotPasswordShowsRecoveryAndCancelReturnsToSignIn) {
  // This one state repeats for all three rounds, so the change of form comes from the user's
  // choices alone.
  states = {okResponse(signedOut(jsonValue::array()))};
  // The steps are used in order: ask for recovery on the sign-in form, cancel the recovery form,
  // cancel the sign-in form that returns.
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::recover(); });
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  EXPECT_FALSE(signIn());
  ASSERT_EQ(desktop.forms.size(), 3u);
  EXPECT_EQ(desktop.forms[0].title, "TALVEK POS · Sign in");
  const shownForm& recovery = desktop.forms[1];
  EXPECT_EQ(recovery.title, "TALVEK POS · Recover your account");
  EXPECT_EQ(recovery.description, "Enter your saved recovery code, then choose a new password.");
  EXPECT_EQ(recovery.submitLabel, "Reset and sign in");
  EXPECT_EQ(recovery.keys(), (keyList{"recovery_code", "password", "confirm_password"}));
  EXPECT_EQ(recovery.field("password")->Label, "New Login Password");
  EXPECT_EQ(recovery.field("confirm_password")->Label, "Confirm Password");
  EXPECT_TRUE(recovery.field("recovery_code")->Secret);
  EXPECT_FALSE(recovery.offerRecovery);
  EXPECT_EQ(desktop.forms[2].title, "TALVEK POS · Sign in");
  // One question for each form shown, and none of the cancelled forms sent anything.
  EXPECT_EQ(desktop.paths(), (keyList{"auth-state", "auth-state", "auth-state"}));
}

// A rejected recovery code leaves the form open for another try. After the accepted one a third
// form shows the new code, which the user has to save.
TEST_F(NativeSignIn, RecoverySignsInAndShowsTheNewCode) {
  states = {okResponse(signedOut(jsonValue::array()))};
  replies["auth-recover"] = failResponse("The password or recovery code is incorrect.");
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::recover(); });
  desktop.steps.push_back([this](const scriptedForm& form) {
    nativeValues typed{
        {"recovery_code", "AAAA"}, {"password", "new1"}, {"confirm_password", "new1"}};
    EXPECT_EQ(form.submit(typed), "The password or recovery code is incorrect.");
    replies["auth-recover"] =
        okResponse({{"authenticated", true},
                    {"recovery_code", "NEW0-CODE"},
                    {"recovery_username", "owner"},
                    {"user", {{"username", "owner"}, {"display_name", "Owner"}}}});
    return form.accept(typed);
  });
  // Closes the form with the new code. Cancelling there does not undo the sign-in, so signIn still
  // returns true.
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  EXPECT_TRUE(signIn());
  ASSERT_EQ(desktop.forms.size(), 3u);
  // The recovery request is still the last one, so showing the new code asked nothing of the
  // engine.
  EXPECT_EQ(
      desktop.requests.back().second,
      jsonValue({{"confirm_password", "new1"}, {"password", "new1"}, {"recovery_code", "AAAA"}}));
  EXPECT_EQ(desktop.forms[2].title, "TALVEK POS · Save recovery code");
  EXPECT_EQ(desktop.forms[2].field("code")->Value, "NEW0-CODE");
}

TEST_F(NativeSignIn, SetUpWinsOverRecoveryAndItsCodeIsShown) {
  // The state changes between the rounds: the user asks for recovery, but the next answer requires
  // set-up, and that form is shown instead.
  states = {okResponse(signedOut(jsonValue::array())), okResponse({{"setup_required", true}})};
  replies["auth-setup"] = okResponse({{"recovery_code", "C0DE"}, {"recovery_username", "owner"}});
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::recover(); });
  desktop.steps.push_back([](const scriptedForm& form) {
    return form.accept(
        {{"company_name", "Shop"}, {"password", "1234"}, {"confirm_password", "1234"}});
  });
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  EXPECT_TRUE(signIn());
  ASSERT_EQ(desktop.forms.size(), 3u);
  EXPECT_EQ(desktop.forms[1].title, "TALVEK POS · Create your company");
  EXPECT_EQ(
      desktop.requests.back().second,
      jsonValue({{"company_name", "Shop"}, {"confirm_password", "1234"}, {"password", "1234"}}));
  // rfind with position 0 can only match at the start, so this tests that the description begins
  // with the text.
  EXPECT_EQ(desktop.forms[2].description.rfind("Recovery code for owner.", 0), 0u);
}

// Unlike a cancelled recovery form, a cancelled set-up form has no earlier form to go back to.
TEST_F(NativeSignIn, CancelledSetUpEndsTheFlow) {
  states = {okResponse({{"setup_required", true}})};
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::cancel(); });
  EXPECT_FALSE(signIn());
  EXPECT_EQ(desktop.forms.size(), 1u);
}

// Covers three ways to finish without a form: already signed in, an engine that fails, and an
// owner window that is gone.
TEST_F(NativeSignIn, EndsWithoutAFormWhenSignedInGoneOrFailing) {
  states = {okResponse({{"authenticated", true}})};
  // No step is queued, so this passes only if the authenticated state ends the flow by itself.
  EXPECT_TRUE(signIn());

  desktop = accountDesktop{};
  SetUp();
  states = {failResponse("The local engine stopped.")};
  EXPECT_FALSE(signIn());
  EXPECT_EQ(desktop.messages, (std::vector<std::pair<std::string, std::string>>{
                                  {"TALVEK POS", "The local engine stopped."}}));

  desktop = accountDesktop{};
  SetUp();
  desktop.ownerExists = false;
  EXPECT_FALSE(signIn());
  // The window is checked before the engine is asked, so not even auth-state goes out.
  EXPECT_TRUE(desktop.requests.empty());
  EXPECT_TRUE(desktop.forms.empty());
}

TEST_F(NativeSignIn, OwnerClosedDuringRecoveryEndsTheFlow) {
  states = {okResponse(signedOut(jsonValue::array()))};
  desktop.steps.push_back([](const scriptedForm&) { return scriptedForm::recover(); });
  desktop.steps.push_back([this](const scriptedForm&) {
    desktop.ownerExists = false;  // the window closed, which cancels its forms
    return scriptedForm::cancel();
  });
  EXPECT_FALSE(signIn());
  EXPECT_EQ(desktop.forms.size(), 2u);
  // After the cancelled recovery form the loop starts a new round, and the window check ends it
  // before a third auth-state.
  EXPECT_EQ(desktop.paths(), (keyList{"auth-state", "auth-state"}));
}

// The state also sets setup_required, which shows that the update message takes precedence over
// the set-up form.
TEST_F(NativeSignIn, CompanyLoginThatNeedsAnUpdateOnlyShowsTheMessage) {
  states = {okResponse({{"credential_migration_required", true},
                        {"login_message", "Open it with the version that created it."},
                        {"setup_required", true}})};
  desktop.steps.push_back([](const scriptedForm& form) {
    // The message form has nothing to send, so it is given no submit function.
    EXPECT_FALSE(form.submitFunction);
    return form.accept({});
  });
  // Even an accepted message form gives false, because closing it signs nobody in.
  EXPECT_FALSE(signIn());
  ASSERT_EQ(desktop.forms.size(), 1u);
  const shownForm& form = desktop.forms[0];
  // The message comes up through the ordinary form call and not the sign-in one.
  EXPECT_FALSE(form.signIn);
  EXPECT_EQ(form.title, "Company login needs an update");
  EXPECT_EQ(form.description, "Open it with the version that created it.");
  EXPECT_EQ(form.submitLabel, "Close");
  EXPECT_TRUE(form.fields.empty());
  EXPECT_FALSE(form.offerRecovery);
}

}  // namespace
}  // namespace talvek
