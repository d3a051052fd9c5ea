#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_window/app_window.h"
#include "base/error.h"
#include "engine/engine_call.h"
#include "native/native_form.h"

namespace talvek {

// The shape of nativeForm and nativeSignInForm.
using nativeFormFunction =
    std::function<nativeFormResult(windowHandle owner, const nativeFormOptions& form)>;

// The fields of the account forms.
inline nativeField nativeTextField(std::string key, std::string label, std::string value = {}) {
  nativeField field;
  field.Key = std::move(key);
  field.Label = std::move(label);
  field.Value = std::move(value);
  return field;
}
inline nativeField nativeSecretField(std::string key, std::string label) {
  nativeField field = nativeTextField(std::move(key), std::move(label));
  field.Secret = true;
  return field;
}
inline nativeField nativeChoiceField(std::string key, std::string label, std::string value,
                                     std::vector<std::string> choices) {
  nativeField field = nativeTextField(std::move(key), std::move(label), std::move(value));
  field.Choices = std::move(choices);
  return field;
}

// The windows and dialogs the sign-in and staff flows show. The launcher fills it with
// the real ones, tests with scripted ones. Window thread.
struct nativeAccountKit {
  nativeFormFunction form;        // a plain form, synchronous submit
  nativeFormFunction signInForm;  // a sign-in form, submit on a background task
  // Disables the owner for a while; the returned function restores it.
  std::function<std::function<void()>(windowHandle owner)> modalOwner;
  // Whether the window still exists.
  std::function<bool(windowHandle window)> windowExists;
  // The save dialog over the owner with a suggested file name: the chosen path, empty
  // when nothing was chosen.
  std::function<result<std::filesystem::path>(windowHandle owner, const std::string& name)>
      saveDialog;
  // The launcher's message box.
  std::function<void(const std::string& title, const std::string& text)> message;
  // The host of the forms above: a sign-in makes its owner the host's sign-in owner
  // while it runs. Required by the sign-in.
  nativeFormHost* host = nullptr;
};

// A kit of the real forms, shown with host, the real owner disabling (which spares host's
// sign-in owner) and window check; the save dialog and the message box are the caller's.
nativeAccountKit nativeFormsKit(nativeFormHost& host);

}  // namespace talvek
