/*
 * Shows two modal forms over the application window and turns the close prompt's result into a yes
 * or no plus a choice kept in the shared close state. nativeForm returns only once its form has
 * closed, yet other calls can arrive on the same thread meanwhile.
 */
#include "native/desktop_forms.h"

#include "app_window/app_close.h"
#include "base/scope_exit.h"
#include "native/native_form.h"

namespace talvek {

bool confirmAppClose(const nativeFormHost& host, windowHandle owner) {
  appCloseState& state = appClose();
  // This must come before the scope guard: a nested call that created its own guard would clear
  // the flag while the first prompt is still open.
  if (state.closePromptOpen) return false;
  state.closePromptOpen = true;
  // Drops an earlier answer, so cancelling cannot leave an old "keep" or "discard" behind.
  state.closeChoice.clear();
  scopeExit closed([&state] { state.closePromptOpen = false; });

  nativeFormResult answer = nativeForm(
      owner,
      {.title = "Close TALVEK POS?",
       .description = "Keep unfinished receipts for next time, or discard them before closing.",
       .submitLabel = "Keep receipts & close",
       .secondaryLabel = "Discard & close",
       .secondaryAction = "discard",
       .host = &host});
  if (answer.accepted) {
    state.closeChoice = "keep";
    return true;
  }
  if (answer.secondary == "discard") {
    state.closeChoice = "discard";
    return true;
  }
  return false;
}

void nativeMessageForm(const nativeFormHost& host, windowHandle owner, std::string_view title,
                       std::string_view text, std::string_view button) {
  // The form only informs: there is nothing to read from its result.
  (void)nativeForm(owner, {.title = std::string(title),
                           .description = std::string(text),
                           .submitLabel = std::string(button),
                           .host = &host});
}

}  // namespace talvek
