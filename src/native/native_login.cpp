/*
 * Runs the sign-in as a loop that asks the engine for its state, builds the matching form, shows
 * it and acts on how it closed. The forms are plain data: a title, texts, fields and the engine
 * path that receives the typed values. While a form is open its submit callback sends the request
 * and keeps the answer, which is used after acceptance to show a recovery code. The host's sign-in
 * owner is replaced for the whole run and put back on the way out.
 */
#include "native/native_login.h"

#include <string>
#include <vector>

#include "base/scope_exit.h"
#include "native/native_engine_values.h"
#include "native/native_login_choices.h"
#include "native/native_recovery.h"

namespace talvek {
namespace {

enum class loginForm { signIn, setUp, recovery };

struct loginFormSpec {
  loginForm kind = loginForm::signIn;
  std::string title;
  std::string description;
  std::string submitLabel;
  std::string path;
  std::vector<nativeField> fields;
};

// Field keys here and in the other forms become the keys of the request body unchanged, so
// renaming one changes what the engine receives.
loginFormSpec setUpForm() {
  return {loginForm::setUp,
          "TALVEK POS · Create your company",
          "Set up your company and owner password. You’ll receive a private recovery code "
          "next.",
          "Create company",
          "auth-setup",
          {nativeTextField("company_name", "Company name"),
           nativeSecretField("password", "Owner password (at least 4 characters)"),
           nativeSecretField("confirm_password", "Confirm password")}};
}

loginFormSpec recoveryForm() {
  return {loginForm::recovery,
          "TALVEK POS · Recover your account",
          "Enter your saved recovery code, then choose a new password.",
          "Reset and sign in",
          "auth-recover",
          {nativeSecretField("recovery_code", "Recovery code"),
           nativeSecretField("password", "New Login Password"),
           nativeSecretField("confirm_password", "Confirm Password")}};
}

loginFormSpec signInForm(const jsonValue& state, const nativeLoginChoiceList& choices,
                         std::string_view previousUsername) {
  loginFormSpec form{
      loginForm::signIn,
      "TALVEK POS · Sign in",
      nativeValueText(nativeMember(state, "company_name")) + "\nEnter your password to continue.",
      "Sign in",
      "auth-login",
      {}};
  if (choices.labels.size() >= 2) {
    std::string selected = choices.labels.front();
    // The search goes on after a match, so the last label of a repeated user name wins. The
    // comparison is exact; with no match the first label stays selected.
    for (const std::string& label : choices.labels)
      if (choices.usernames.at(label) == previousUsername) selected = label;
    form.fields.push_back(nativeChoiceField("username", "Employee", selected, choices.labels));
  }
  form.fields.push_back(nativeSecretField("password", "Password"));
  return form;
}

jsonValue valuesBody(const nativeValues& values) {
  jsonValue body = jsonValue::object();
  for (const auto& [key, value] : values) body[key] = value;
  return body;
}

}  // namespace

bool nativeSignInAs(const nativeAccountKit& kit, windowHandle owner, const engineCall& engine,
                    std::string_view previousUsername) {
  nativeFormHost& host = *kit.host;
  windowHandle previousOwner = host.signInOwner;
  host.signInOwner = owner;
  // Restores the earlier owner on every way out of the loop, including the early returns.
  scopeExit restoreOwner([&host, previousOwner] { host.signInOwner = previousOwner; });

  bool recoveryMode = false;
  for (;;) {
    // Checked anew on each round, because the window may have closed while a form was up.
    if (!kit.windowExists(owner)) return false;
    nativeResponse answer = nativeResult(engine("auth-state", nullptr));
    if (!answer.problem.empty()) {
      kit.message("TALVEK POS", answer.problem);
      return false;
    }
    const jsonValue state = answer.result.value_or(jsonValue::object());
    if (nativeFlag(state, "authenticated")) return true;
    // Comes before the form is chosen, so a login that needs an update never reaches company
    // set-up, even when the state also asks for that.
    if (nativeFlag(state, "credential_migration_required")) {
      kit.form(owner, {.title = "Company login needs an update",
                       .description = nativeValueText(nativeMember(state, "login_message")),
                       .submitLabel = "Close"});
      return false;
    }

    nativeLoginChoiceList choices = nativeLoginChoices(nativeMember(state, "login_accounts"));
    // Set-up takes precedence over recovery: if the fresh state requires it, a recovery request
    // from the previous round has no effect.
    loginFormSpec form = nativeFlag(state, "setup_required") ? setUpForm()
                         : recoveryMode                      ? recoveryForm()
                                        : signInForm(state, choices, previousUsername);
    // Must match the condition under which signInForm adds the employee field. Otherwise a label
    // would go out as the user name, or a form without that field could never be submitted.
    bool chooseEmployee = form.kind == loginForm::signIn && choices.labels.size() >= 2;

    // Runs on the form's submit task; the form waits for it before it returns.
    jsonValue latest;
    // Returns the problem to show, or an empty text on success.
    auto submit = [&](const nativeValues& values) -> std::string {
      jsonValue body = valuesBody(values);
      if (chooseEmployee) {
        auto chosen = choices.usernames.find(values.contains("username") ? values.at("username")
                                                                         : std::string());
        // Stops before the engine is asked, so an unknown or missing label costs no request.
        if (chosen == choices.usernames.end()) return "Choose an employee to sign in.";
        // Replaces the label by its account's user name, for example "sam (s2)" by "s2".
        body["username"] = chosen->second;
      }
      nativeResponse sent = nativeResult(engine(form.path, body));
      // Overwritten by each attempt, so after a failed try and a good one it holds the good
      // answer.
      latest = sent.result.value_or(nullptr);
      return sent.problem;
    };
    nativeFormResult shown = kit.signInForm(owner, {.title = form.title,
                                                    .description = form.description,
                                                    .submitLabel = form.submitLabel,
                                                    .fields = form.fields,
                                                    .offerRecovery = form.kind == loginForm::signIn,
                                                    .submit = submit});

    if (shown.secondary == "recover") {
      // Only switches the mode; the next round checks the window and asks for the state again
      // before showing the recovery form.
      recoveryMode = true;
      continue;
    }
    if (shown.accepted) {
      // The user is signed in by now, so the result is true however the recovery code's window is
      // closed.
      showRecovery(kit, owner, latest);
      return true;
    }
    // Cancelling the recovery form leads back to the sign-in form.
    if (form.kind != loginForm::recovery) return false;
    recoveryMode = false;
  }
}

}  // namespace talvek
