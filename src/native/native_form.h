#pragma once

// The native form dialog: a rounded, custom-drawn modal popup over the application
// window with a heading, an optional description, a column of fields and buttons.
// Every entry point runs on the window thread, first closes a start-up splash still
// shown, and returns when the form has closed.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_window/app_window.h"
#include "base/json_record.h"

namespace talvek {

struct nativeField {
  std::string Key;    // name of the value in the result
  std::string Label;  // caption above the field
  std::string Value;  // initial text, or the initially selected choice
  bool Secret = false;
  bool ReadOnly = false;
  std::vector<std::string> Choices;  // not empty: a choice field with these labels
};

using nativeValues = std::map<std::string, std::string>;

// A form's check of the submitted values: a problem text, empty when they are good.
// Sign-in forms call it on a background task.
using nativeSubmitFunction = std::function<std::string(const nativeValues& values)>;

struct nativeFormResult {
  nativeValues values;    // every field's text; only when accepted
  bool accepted = false;  // closed by a successful submit
  std::string secondary;  // "recover", the caller's secondary action, or empty
};

// What the forms over the application window share. The composition owns one and hands
// it to the forms it shows; a form without one records nothing and knows no sign-in.
// Window thread.
struct nativeFormHost {
  // Where each form that opens leaves its diagnostic record, native-ui-status.json of the
  // running workspace (empty: nowhere).
  std::filesystem::path statusPath;
  // The window over which a native sign-in is shown now (nullptr: none). Forms leave that
  // window enabled so that it can still be moved and closed.
  windowHandle signInOwner = nullptr;

  bool isSignInOwner(windowHandle window) const {
    return window != nullptr && window == signInOwner;
  }
};

// What a form shows and does.
struct nativeFormOptions {
  std::string title;
  std::string description;
  std::string submitLabel;
  std::vector<nativeField> fields;
  bool offerRecovery = false;
  nativeSubmitFunction submit;  // empty: every submit is accepted
  double scale = 0;             // 0 or less: the owner's
  // Not empty: a secondary button that closes the form with secondaryAction (plain
  // forms only).
  std::string secondaryLabel;
  std::string secondaryAction;
  // Set by nativeSignInForm: the submit runs on a background task.
  bool asyncSubmit = false;
  // Where the form records itself and which window a sign-in is shown over; none: no
  // record, and the owner is disabled while the form is open.
  const nativeFormHost* host = nullptr;
};

// The sign-in owner of the form's host (nullptr: none).
inline windowHandle nativeSignInOwner(const nativeFormOptions& form) {
  return form.host == nullptr ? nullptr : form.host->signInOwner;
}

// A form over the owner; returns when it has closed.
nativeFormResult nativeForm(windowHandle owner, const nativeFormOptions& form);
// A sign-in form: the submit runs on a background task behind a busy state, and known
// engine failures mark a field and shake the form.
nativeFormResult nativeSignInForm(windowHandle owner, const nativeFormOptions& form);

// An engine response read for a form: the `result` object when `ok` is true (none when
// the result is not an object), else the `error` member as text ("<nil>" when absent).
struct nativeResponse {
  std::optional<jsonValue> result;
  std::string problem;
};
nativeResponse nativeResult(const jsonValue& response);

// Ends every open form owned by the window and every open choice popup; they close
// when their loops next look. Window thread.
void cancelNativeForms(windowHandle owner);
// Moves the open forms owned by the window back over its centre when it is the host's
// sign-in owner. Window thread.
void positionNativeForms(const nativeFormHost& host, windowHandle owner);

}  // namespace talvek
