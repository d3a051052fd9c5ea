/*
 * Shows the recovery code of an engine result in a read-only form and saves it to a file on
 * request. The submit handler returns a text for the form: empty once the file is written,
 * otherwise the reason it was not.
 */
#include "native/native_recovery.h"

#include "native/native_engine_values.h"
#include "platform/atomic_file.h"

namespace talvek {
namespace {

// The account a code belongs to, by its display name where the result gives one.
std::string recoveryAccountName(const jsonValue& result) {
  std::string name = nativeMemberText(result, "recovery_username");
  jsonValue user = nativeMember(result, "user");
  jsonValue username = nativeMember(user, "username");
  std::string displayName = nativeMemberText(user, "display_name");
  // The display name counts only if the user in the result is the one the code belongs to; a code
  // for "ana" next to a user "sam" stays with "ana". The type is tested first because get throws
  // on anything but a string.
  if (username.is_string() && username.get<std::string>() == name && !displayName.empty())
    return displayName;
  return name;
}

}  // namespace

std::string recoveryCodeFileText(std::string_view name, std::string_view code) {
  std::string text = "TALVEK POS recovery code for ";
  text.append(name).append("\r\n").append(code);
  text += "\r\nKeep private. Store separately from the app.\r\n";
  return text;
}

void showRecovery(const nativeAccountKit& kit, windowHandle owner, const jsonValue& result) {
  std::string code = nativeMemberText(result, "recovery_code");
  // A result without a code opens no form.
  if (code.empty()) return;
  std::string name = recoveryAccountName(result);

  nativeField field = nativeTextField("code", "Recovery code (select to copy)", code);
  field.ReadOnly = true;
  // The handler refers to the locals of this call, so it must not run after showRecovery has
  // returned.
  auto save = [&](const nativeValues&) -> std::string {
    if (!kit.saveDialog) return "The save dialog is not available.";
    auto chosen = kit.saveDialog(owner, "TALVEK-POS-recovery-code.txt");
    if (!chosen) return chosen.error().text;
    if (chosen->empty()) return "Choose a file to save, or copy the code and select Cancel.";
    if (auto written = platform::replaceFileAtomically(*chosen, recoveryCodeFileText(name, code));
        !written)
      return written.error().text;
    return {};
  };
  kit.form(owner, {.title = "TALVEK POS · Save recovery code",
                   .description = "Recovery code for " + name +
                                  ". Keep it private. It can reset this account's password. "
                                  "Using or replacing it invalidates the old code.",
                   .submitLabel = "Save code to file",
                   .fields = {field},
                   .submit = save});
}

}  // namespace talvek
