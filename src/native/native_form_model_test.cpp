/*
 * Drives the form model through calls such as enter, command, focusChanged, close and submitDone,
 * and checks both its state and what it asked of a recording view, with no real window involved.
 * The fixture wires the two together, and the view's texts, disabled and focused members hold the
 * outcome. A background submit runs on another thread, so a test starts one with command or enter
 * and then calls deliver, which waits for the view's post and hands the answer over through
 * submitDone. Field controls are numbered from 100 in field order, so a literal 101 and
 * firstFieldId + 1 name the same control.
 */
#include "native/native_form_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "native/native_form_view_fake.h"

namespace talvek {
namespace {

using namespace std::chrono_literals;

// A model over a recording view, as the flow wires them.
struct formFixture {
  // Must be declared before the view: members are built in declaration order, and the view's
  // constructor reads the model's layout.
  nativeFormModel model;
  fakeFormView view;
  std::vector<std::size_t> choicesOpened;

  // The model keeps a pointer to the view and a callback that captures this, so a fixture has to
  // stay where it was built.
  explicit formFixture(nativeFormOptions options)
      : model(std::move(options), 0, lightNativePalette), view(model) {
    model.attach(&view);
    model.openChoice = [this](std::size_t field) { choicesOpened.push_back(field); };
  }

  // Lets the background submit deliver, as the window thread would on its message.
  void deliver() {
    // Polls for at least ten seconds (10000 waits of 1 ms) before giving up, so a lost post fails
    // the test instead of hanging it. Set submitDonePosts back to 0 before a second submit: with
    // the old 1 still there the loop ends at once and submitDone may run before the new answer is
    // in.
    for (int i = 0; i < 10000 && view.submitDonePosts == 0; ++i) std::this_thread::sleep_for(1ms);
    // A failed assertion here leaves deliver but not the calling test, which then goes on with
    // submitDone uncalled.
    ASSERT_EQ(view.submitDonePosts, 1);
    model.submitDone();
  }
};

// An empty field list stands for the usual pair: username as a choice field (100) and password as
// a secret text field (101).
nativeFormOptions signIn(nativeSubmitFunction submit, std::vector<nativeField> fields = {}) {
  if (fields.empty()) {
    fields = {{.Key = "username", .Choices = {"Ann", "Bob"}}, {.Key = "password", .Secret = true}};
  }
  return {.title = "TALVEK POS · Sign in",
          .submitLabel = "Sign in",
          .fields = std::move(fields),
          .offerRecovery = true,
          .submit = std::move(submit),
          .asyncSubmit = true};
}

TEST(NativeFormModel, EnterActivatesTheFocusedButtonOrOpensAChoice) {
  formFixture f({.fields = {{.Key = "role", .Choices = {"Staff", "Admin"}}, {.Key = "name"}},
                 .offerRecovery = true});
  // The callback gets the field's index, not its control id, so firstFieldId arrives as 0.
  f.model.enter(firstFieldId);
  EXPECT_EQ(f.choicesOpened, (std::vector<std::size_t>{0}));
  EXPECT_FALSE(f.model.done);

  // Recovery ends the form through secondary and leaves accepted false, which is how a caller
  // tells it from a submit.
  f.model.enter(recoverButtonId);
  EXPECT_TRUE(f.model.done);
  EXPECT_EQ(f.model.secondary, "recover");
  EXPECT_FALSE(f.model.accepted);

  formFixture close({.fields = {{.Key = "name"}}});
  close.model.enter(closeButtonId);
  EXPECT_TRUE(close.model.done);
  EXPECT_EQ(close.model.secondary, "");

  // On a text field Enter submits; without a submit function that accepts.
  formFixture plain({.fields = {{.Key = "name", .Value = "Ann"}}});
  plain.model.enter(firstFieldId);
  EXPECT_TRUE(plain.model.accepted);
  EXPECT_EQ(plain.model.values, (nativeValues{{"name", "Ann"}}));

  // Clicking a choice field opens it too; a text field's notifications do not.
  f.model.done = false;
  f.model.command(firstFieldId, buttonClicked);
  f.model.command(firstFieldId + 1, buttonClicked);
  EXPECT_EQ(f.choicesOpened, (std::vector<std::size_t>{0, 0}));
}

TEST(NativeFormModel, ShowPasswordsFlipsEverySecretField) {
  formFixture f(
      {.fields = {{.Key = "a", .Secret = true}, {.Key = "b"}, {.Key = "c", .Secret = true}}});
  f.model.enter(showPasswordsId);
  EXPECT_FALSE(f.model.done);
  // Field b (101) is not secret, so it gets no showSecret call and has no entry in the map.
  EXPECT_EQ(f.view.shown, (std::map<int, bool>{{100, true}, {102, true}}));
  EXPECT_EQ(f.model.buttonCaption(showPasswordsId, "Show passwords"), "Hide passwords");
  // The caption follows the model's state, so the button has to be repainted for the new wording
  // to show.
  EXPECT_EQ(f.view.repaintedControls, (std::vector<int>{showPasswordsId}));
  f.model.command(showPasswordsId, buttonClicked);
  EXPECT_EQ(f.view.shown, (std::map<int, bool>{{100, false}, {102, false}}));
  EXPECT_EQ(f.model.buttonCaption(showPasswordsId, "Show passwords"), "Show passwords");
}

TEST(NativeFormModel, SecondaryButtonClosesOnlyWithAnAction) {
  // A label alone leaves the button inert. With an action set, as in the second form, the action's
  // text becomes secondary and the form is done.
  formFixture without({.fields = {}, .secondaryLabel = "Other"});
  without.model.command(secondaryButtonId, buttonClicked);
  EXPECT_FALSE(without.model.done);

  formFixture with({.secondaryLabel = "Discard & close", .secondaryAction = "discard"});
  with.model.enter(secondaryButtonId);
  EXPECT_TRUE(with.model.done);
  EXPECT_EQ(with.model.secondary, "discard");
}

TEST(NativeFormModel, SynchronousSubmitShowsTheProblemOrAccepts) {
  int calls = 0;
  // The submit function needs the model and the view, which do not exist until the fixture is
  // built, so it reaches them through pointers set just afterwards. That is early enough because
  // the first submit comes from the command below.
  nativeFormModel* self = nullptr;
  fakeFormView* view = nullptr;
  formFixture f({.fields = {{.Key = "name"}, {.Key = "pin", .Secret = true}},
                 .submit = [&](const nativeValues& values) -> std::string {
                   ++calls;
                   // A submit on the window thread disables the button while it runs, but it does
                   // not set busy as a background submit does.
                   EXPECT_TRUE(view->disabled.contains(primaryButtonId));
                   EXPECT_FALSE(self->busy);
                   return values.at("name").empty() ? "Enter a name." : "";
                 }});
  self = &f.model;
  view = &f.view;
  f.model.command(primaryButtonId, buttonClicked);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(f.model.done);
  EXPECT_EQ(f.model.problem, "Enter a name.");
  EXPECT_GE(f.view.repaints, 1);
  EXPECT_FALSE(f.view.disabled.contains(primaryButtonId));

  // The second attempt starts from Enter in a text field instead of a click, and its values are
  // read from the view's controls, secret field included.
  f.view.texts[100] = "Ann";
  f.view.texts[101] = "1234";
  f.model.enter(firstFieldId + 1);
  EXPECT_TRUE(f.model.done);
  EXPECT_TRUE(f.model.accepted);
  EXPECT_EQ(f.model.values, (nativeValues{{"name", "Ann"}, {"pin", "1234"}}));
}

TEST(NativeFormModel, ASubmitThatThrowsShowsTheFailureAndKeepsTheFormUsable) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "background submit" : "submit on the window thread");
    // Starts at 0 in both passes: the first submit throws, and the retry returns an empty string,
    // which means success.
    int calls = 0;
    formFixture f({.submitLabel = "Save",
                   .fields = {{.Key = "name"}},
                   .submit = [&](const nativeValues&) -> std::string {
                     if (++calls == 1) throw std::runtime_error("engine request failed");
                     return "";
                   },
                   .asyncSubmit = async});
    f.model.command(primaryButtonId, buttonClicked);
    if (async) f.deliver();
    EXPECT_FALSE(f.model.busy);
    EXPECT_FALSE(f.model.done);
    EXPECT_EQ(f.model.problem, nativeRequestFailedText);
    if (async) {
      EXPECT_EQ(f.view.texts[feedbackLineId], nativeRequestFailedText);
    }
    // The controls must be enabled again after the exception, or the user could not make the retry
    // that follows.
    EXPECT_TRUE(f.view.disabled.empty());

    f.view.submitDonePosts = 0;
    f.model.command(primaryButtonId, buttonClicked);
    if (async) f.deliver();
    EXPECT_TRUE(f.model.accepted);
    EXPECT_EQ(calls, 2);
  }
}

TEST(NativeFormModel, SignInSubmitIsBusyUntilItsAnswerArrives) {
  formFixture f(signIn([](const nativeValues& values) {
    return values.at("password") == "right" ? "" : "The password is incorrect.";
  }));
  f.view.texts[100] = "Bob";
  f.view.texts[101] = "wrong";
  f.model.enter(firstFieldId + 1);
  EXPECT_TRUE(f.model.busy);
  EXPECT_EQ(f.view.texts[primaryButtonId], "Signing in…");
  EXPECT_EQ(f.view.texts[feedbackLineId], "Checking your details…");
  // Both fields (100 and 101) are locked along with the buttons, so the values cannot be edited
  // while the submit is working on them.
  EXPECT_EQ(f.view.disabled, (std::set<int>{1, 2, 3, 4, 5, 9, 100, 101}));
  // The progress line is plain text; the problem afterwards is red.
  EXPECT_EQ(f.model.feedbackColour(), f.model.palette().text);

  // Nothing closes the form while it is busy.
  f.model.escape();
  f.model.close();
  f.model.command(cancelButtonId, buttonClicked);
  f.model.enter(closeButtonId);
  EXPECT_FALSE(f.model.done);

  // The answer takes effect in submitDone: the controls and the button's caption come back, the
  // submit's sentence is replaced by a more helpful one, and the password gets the focus with its
  // text selected so that typing replaces it.
  f.deliver();
  EXPECT_FALSE(f.model.busy);
  EXPECT_TRUE(f.view.disabled.empty());
  EXPECT_EQ(f.view.texts[primaryButtonId], "Sign in");
  EXPECT_EQ(f.model.invalidField, "password");
  EXPECT_EQ(f.model.problem, "Incorrect password. Try again or choose Forgot password?");
  EXPECT_EQ(f.view.texts[feedbackLineId], f.model.problem);
  EXPECT_EQ(f.view.focused, firstFieldId + 1);
  EXPECT_EQ(f.model.feedbackColour(), nativeErrorRed(f.model.palette().background));
  EXPECT_NE(f.model.feedbackColour(), f.model.palette().text);
  EXPECT_TRUE(f.view.selectAll);
  EXPECT_FALSE(f.model.done);

  // Typing into the marked field clears the mark and stops the shake; the text stays.
  // The failure shook the form where the desktop animates; here it shakes either way.
  f.model.startAuthErrorWithMotion(true);
  ASSERT_TRUE(f.model.errorStarted);
  ASSERT_TRUE(f.view.shakeTimer);
  // An edit in the username (100) leaves the mark and the shake alone; the edit in the marked
  // field (101) below ends both.
  f.model.command(firstFieldId, editChange);
  EXPECT_EQ(f.model.invalidField, "password");
  EXPECT_TRUE(f.model.errorStarted);
  f.model.command(firstFieldId + 1, editChange);
  EXPECT_EQ(f.model.invalidField, "");
  EXPECT_FALSE(f.model.errorStarted);
  EXPECT_FALSE(f.view.shakeTimer);
  EXPECT_EQ(f.view.texts[feedbackLineId], f.model.problem);

  f.view.texts[101] = "right";
  f.view.submitDonePosts = 0;
  f.model.command(primaryButtonId, buttonClicked);
  f.deliver();
  EXPECT_TRUE(f.model.done);
  EXPECT_TRUE(f.model.accepted);
  EXPECT_EQ(f.model.values, (nativeValues{{"password", "right"}, {"username", "Bob"}}));
}

TEST(NativeFormModel, RecoveryFormsMarkTheCodeWithTheEngineTextAndNeverShake) {
  // Declared before the fixture because the submit reads it by reference from the background
  // thread.
  const std::string answer = "The password or recovery code is incorrect.";
  formFixture f(signIn([&](const nativeValues&) { return answer; },
                       {{.Key = "recovery_code"},
                        {.Key = "password", .Secret = true},
                        {.Key = "confirm_password", .Secret = true}}));
  f.model.command(primaryButtonId, buttonClicked);
  f.deliver();
  // The answer names both the password and the code, yet the code field is marked, and the
  // sentence is kept as it came, unlike on the sign-in form.
  EXPECT_EQ(f.model.invalidField, "recovery_code");
  EXPECT_EQ(f.model.problem, answer);
  EXPECT_EQ(f.view.focused, firstFieldId);
  EXPECT_FALSE(f.model.errorStarted);
  EXPECT_FALSE(f.view.shakeTimer);

  // An unmapped failure marks nothing and focuses the password.
  formFixture other(signIn([](const nativeValues&) { return "The engine is not running."; }));
  other.model.command(primaryButtonId, buttonClicked);
  other.deliver();
  EXPECT_EQ(other.model.invalidField, "");
  EXPECT_EQ(other.model.problem, "The engine is not running.");
  EXPECT_EQ(other.view.focused, firstFieldId + 1);
}

TEST(NativeFormModel, AbandonedSubmitIsWaitedForAndDropped) {
  formFixture f(signIn([](const nativeValues&) {
    // The pause makes it likely that the submit is still running when it is abandoned.
    std::this_thread::sleep_for(20ms);
    return "";
  }));
  f.model.command(primaryButtonId, buttonClicked);
  // From here on the result must be gone for good: the late submitDone finds nothing to apply, so
  // accepted stays false although the submit returned success.
  f.model.abandonSubmit();
  EXPECT_FALSE(f.model.busy);
  f.model.submitDone();  // the message that was on its way
  EXPECT_FALSE(f.model.accepted);
  EXPECT_TRUE(f.model.values.empty());
}

TEST(NativeFormModel, ShakeMovesTheWindowAndComesBack) {
  formFixture f(signIn(nullptr));
  // Passing the times in lets the test pick exact moments of the shake without waiting for them.
  auto t0 = nativeFormModel::clock::now();
  f.model.startAuthErrorWithMotion(true, t0);
  EXPECT_TRUE(f.view.shakeTimer);
  // Offsets count from the resting place, not from the last tick. The window rests at 100, goes to
  // 105 (+5) and then to 96 (-4), which is a move of -9, and the last tick brings it back to 100.
  f.model.shakeTick(t0 + authErrorDuration / 12);
  EXPECT_EQ(f.model.errorOffset, 5);
  EXPECT_EQ(f.view.rect.Left, 105);
  f.model.shakeTick(t0 + authErrorDuration / 4);
  EXPECT_EQ(f.view.rect.Left, 96);
  EXPECT_EQ(f.view.rect.Top, 100);
  f.model.shakeTick(t0 + authErrorDuration);
  EXPECT_EQ(f.view.rect.Left, 100);
  EXPECT_FALSE(f.view.shakeTimer);
  EXPECT_FALSE(f.model.errorStarted);

  f.model.startAuthErrorWithMotion(false, t0);
  EXPECT_FALSE(f.view.shakeTimer);
  EXPECT_FALSE(f.model.errorStarted);

  // When the timer cannot be started the shake must not begin, since no tick would arrive to
  // finish it.
  f.view.timerWorks = false;
  f.model.startAuthErrorWithMotion(true, t0);
  EXPECT_FALSE(f.model.errorStarted);
}

TEST(NativeFormModel, FocusChangesRepaintTheFieldPanel) {
  formFixture f({.fields = {{.Key = "a"}, {.Key = "b"}}});
  f.model.setScale(1.5);
  // Each field id repaints that field's own panel, in the order of the calls: b, then a. The
  // cancel button has no panel and adds nothing. The areas are the panels at scale 1.5, in device
  // pixels.
  f.model.command(firstFieldId + 1, editSetFocus);
  f.model.focusChanged(firstFieldId);
  f.model.focusChanged(cancelButtonId);
  EXPECT_EQ(f.view.repaintedAreas,
            (std::vector<frameRect>{f.model.panels().at("b"), f.model.panels().at("a")}));
}

TEST(NativeFormModel, ClosingFormsIgnoreCommands) {
  formFixture f({});
  // With no fields to focus, the form starts on the cancel button.
  EXPECT_EQ(f.model.initialFocus(), cancelButtonId);
  // While a form is closing, both the button and a direct close are ignored; lifting the flag
  // makes close work again.
  f.model.setClosing(true);
  f.model.command(cancelButtonId, buttonClicked);
  f.model.close();
  EXPECT_FALSE(f.model.done);
  f.model.setClosing(false);
  f.model.close();
  EXPECT_TRUE(f.model.done);
}

}  // namespace
}  // namespace talvek
