#include "native/desktop_forms.h"

#include "app_window/app_close.h"
#include "base/scope_exit.h"
#include "native/native_form.h"

namespace talvek {

bool confirmAppClose(windowHandle owner) {
  appCloseState& state = appClose();
  if (state.closePromptOpen) return false;
  state.closePromptOpen = true;
  state.closeChoice.clear();
  scopeExit closed([&state] { state.closePromptOpen = false; });

  nativeFormResult answer = nativeFormWithSecondary(
      owner, "Close TALVEK POS?",
      "Keep unfinished receipts for next time, or discard them before closing.",
      "Keep receipts & close", {}, false, nullptr, 0, "Discard & close", "discard");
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

void nativeMessageForm(windowHandle owner, std::string_view title, std::string_view text,
                       std::string_view button) {
  (void)nativeForm(owner, title, text, button, {}, false, nullptr);
}

}  // namespace talvek
