/*
 * Runs one staff or account form from the interface's action name to the engine's answer.
 * nativeAccountAction disables the owner, asks the engine who is signed in, and for edit and reset
 * also looks up the target in the user list. formFor turns the action into texts, fields and a
 * request path, and requestBody turns the submitted values into the engine's members. The form
 * calls submit for each attempt, and the last answer is handed to showRecovery once the form is
 * accepted.
 */
#include "native/native_accounts.h"

#include <optional>
#include <string>
#include <vector>

#include "base/scope_exit.h"
#include "native/native_engine_values.h"
#include "native/native_recovery.h"

namespace talvek {
namespace {

const char* const appTitle = "TALVEK POS";

struct accountForm {
  std::string title;
  std::string description;
  std::string submitLabel;
  std::string path;
  std::vector<nativeField> fields;
  jsonValue body = jsonValue::object();  // the members the request starts with
};

// A field that starts on a value of the engine's, in its text form.
nativeField engineField(std::string key, std::string label, const jsonValue& initial) {
  return nativeTextField(std::move(key), std::move(label), nativeValueText(initial));
}

nativeField roleField(const jsonValue& account) {
  // Any role but the text admin, a missing one included, starts the choice on Staff.
  bool admin = nativeMember(account, "role") == "admin";
  return nativeChoiceField("role", "Access", admin ? "Administrator" : "Staff",
                           {"Staff", "Administrator"});
}

// Picks the form by action name and gives nullopt for a name it does not know. Initial values come
// from target, which is the chosen staff member for edit and reset and the signed-in user for
// profile.
std::optional<accountForm> formFor(std::string_view action, const jsonValue& target) {
  std::string name = nativeValueText(nativeMember(target, "display_name"));
  if (action == "add")
    return accountForm{
        "Add staff",
        "Staff use shop functions. Administrators also manage accounts and settings.",
        "Add staff",
        "auth-add",
        {nativeTextField("display_name", "Staff name"), nativeTextField("username", "Login name"),
         nativeChoiceField("role", "Access", "Staff", {"Staff", "Administrator"}),
         nativeSecretField("password", "Password"),
         nativeSecretField("confirm_password", "Confirm password")}};
  if (action == "edit") {
    jsonValue enabled = nativeMember(target, "enabled");
    // Only the number 0 counts as disabled; a missing member or one that is not a number shows as
    // Enabled.
    bool disabled = enabled.is_number() && enabled == 0;
    return accountForm{
        "Edit staff · " + name,
        "Disabled staff cannot sign in. Their saved receipts stay available.",
        "Save changes",
        "auth-update",
        {engineField("display_name", "Staff name", nativeMember(target, "display_name")),
         engineField("username", "Login name", nativeMember(target, "username")), roleField(target),
         nativeChoiceField("enabled", "Sign-in access", disabled ? "Disabled" : "Enabled",
                           {"Enabled", "Disabled"})},
        {{"id", nativeMember(target, "id")}}};
  }
  if (action == "reset")
    return accountForm{"Reset password · " + name,
                       "",
                       "Reset password",
                       "auth-reset",
                       {nativeSecretField("password", "New password"),
                        nativeSecretField("confirm_password", "Confirm new password")},
                       {{"id", nativeMember(target, "id")}}};
  if (action == "profile")
    return accountForm{
        "Edit my account",
        "",
        "Save changes",
        "auth-change",
        {engineField("display_name", "Account name", nativeMember(target, "display_name")),
         engineField("username", "Login name", nativeMember(target, "username"))}};
  if (action == "password")
    return accountForm{"Change password",
                       "",
                       "Save password",
                       "auth-change",
                       {nativeSecretField("password", "New password"),
                        nativeSecretField("confirm_password", "Confirm new password")}};
  if (action == "recovery")
    return accountForm{"New recovery code",
                       "This replaces your previous recovery code. Save the new code somewhere "
                       "private.",
                       "Create recovery code",
                       "auth-recovery-code",
                       {}};
  return std::nullopt;
}

// The account another administrator acts on: the first listed user whose id is the
// text userID and is not the signed-in user's own id. A list that is not one, or an
// element that is not an object, holds no such account.
jsonValue staffTarget(const jsonValue& users, std::string_view userID, const jsonValue& ownID) {
  if (!users.is_array()) return nullptr;
  for (const jsonValue& user : users) {
    jsonValue id = nativeMember(user, "id");
    // is_string comes before get, which throws on another type. id != ownID compares JSON values,
    // so the text "1" differs from the number 1.
    if (user.is_object() && id.is_string() && id.get<std::string>() == userID && id != ownID)
      return user;
  }
  return nullptr;
}

// Starts from the form's own members, such as the id, and lays the field values over them. The
// labels of the choices become engine values: Administrator gives "admin", any other role "staff",
// and enabled is true only for Enabled.
jsonValue requestBody(const accountForm& form, const nativeValues& values) {
  jsonValue body = form.body;
  for (const auto& [key, value] : values) {
    if (key == "role")
      body[key] = value == "Administrator" ? "admin" : "staff";
    else if (key == "enabled")
      body[key] = value == "Enabled";
    else
      body[key] = value;
  }
  return body;
}

}  // namespace

void nativeAccountAction(const nativeAccountKit& kit, windowHandle owner, const engineCall& engine,
                         std::string_view action, std::string_view userID) {
  // Checked before modalOwner, so a gone owner is neither disabled nor followed by a request.
  if (!kit.windowExists(owner)) return;
  std::function<void()> restore = kit.modalOwner(owner);
  // Restores the owner on every return below. The test for an empty function matters because
  // calling one throws.
  scopeExit restoreOwner([&restore] {
    if (restore) restore();
  });

  nativeResponse state = nativeResult(engine("auth-state", nullptr));
  if (!state.problem.empty() || !state.result || !nativeFlag(*state.result, "authenticated"))
    return;
  jsonValue user = nativeMember(*state.result, "user");

  jsonValue target = user;
  if (action == "add" || action == "edit" || action == "reset") {
    if (nativeMember(user, "role") != "admin") {
      kit.message(appTitle, "Only administrators can manage staff.");
      return;
    }
    if (action != "add") {
      nativeResponse listed = nativeResult(engine("auth-users", nullptr));
      if (!listed.problem.empty()) {
        kit.message(appTitle, listed.problem);
        return;
      }
      target = staffTarget(nativeMember(listed.result.value_or(nullptr), "users"), userID,
                           nativeMember(user, "id"));
      if (target.is_null()) {
        kit.message(appTitle, "Choose another staff account.");
        return;
      }
    }
  }

  std::optional<accountForm> form = formFor(action, target);
  // An unknown action ends here without a message, after the sign-in state was asked for.
  if (!form) return;
  // Appended last, so every form ends with this field and its value goes out under
  // current_password.
  form->fields.push_back(nativeSecretField("current_password", "Your current password"));

  jsonValue latest;
  // Captures locals by reference, which holds because kit.form submits synchronously while they
  // are alive. The returned problem, empty on success, goes back to the form. Each attempt
  // overwrites latest, so after a refusal and then a success it holds the successful answer.
  auto submit = [&](const nativeValues& values) -> std::string {
    nativeResponse sent = nativeResult(engine(form->path, requestBody(*form, values)));
    latest = sent.result.value_or(nullptr);
    return sent.problem;
  };
  nativeFormResult shown = kit.form(owner, {.title = "TALVEK POS · " + form->title,
                                            .description = form->description,
                                            .submitLabel = form->submitLabel,
                                            .fields = form->fields,
                                            .submit = submit});
  if (shown.accepted) showRecovery(kit, owner, latest);
}

}  // namespace talvek
