/*
 * Drives the real Win32 forms with focus changes and posted keys and applies the same shared
 * checks to what was shown. The steps are queued first and run while the modal call waits, so they
 * may refer to local variables of the test body.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "app_window/app_close.h"
#include "app_window/gui_win_fixture.h"
#include "native/desktop_forms.h"
#include "native/desktop_forms_fixture.h"
#include "native/native_form.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_gui_win_fixture.h"

namespace talvek {
namespace {

class DesktopFormsWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    appClose() = {};
  }
  void TearDown() override { appClose() = {}; }

  // Passes the fixture's owner to the helper, so the handle must be read inside body; until then
  // it is null.
  void onDesktop(const std::function<void(windowScript&)>& body) {
    withFormOwner(L"TALVEKDesktopFormsTest", 700, owner, body);
  }
  static HWND form() { return settledForm(); }
  // Needs an open form, since it dereferences the first entry unchecked. The registry is empty
  // again once the form has closed, so callers copy the options instead of keeping the reference.
  static const nativeFormOptions& shownOptions() {
    return nativeDialogs().begin()->second.model->options();
  }

  HWND owner = nullptr;
  nativeFormHost forms;
};

TEST_F(DesktopFormsWin, TheClosePromptsThreeAnswers) {
  onDesktop([&](windowScript& script) {
    // Three answers press Enter on a focused button; the fourth has no button, and 0 selects the
    // Escape key instead.
    const std::map<std::string, int> buttons{{"keep", primaryButtonId},
                                             {"discard", secondaryButtonId},
                                             {"cancel", cancelButtonId},
                                             {"closed", 0}};  // 0: Escape
    for (const closePromptCase& c : closePromptCases) {
      SCOPED_TRACE(c.name);
      // A value from before, which the prompt has to clear for the two answers that expect an
      // empty choice.
      appClose().closeChoice = "stale";
      closePromptSeen seen;
      int button = buttons.at(c.name);
      script.then([] { return form() != nullptr; })
          .run([&] {
            seen.shown = shownOptions();
            seen.promptOpen = appClose().closePromptOpen;
            // Asked while the first prompt is on screen; it must return false without opening
            // another form, or the script would stall here.
            seen.second = confirmAppClose(forms, owner);
            // Focus is set after the nested call and one step before the key, so that Enter
            // reaches the intended button.
            if (button != 0) SetFocus(GetDlgItem(form(), button));
          })
          .run([&] { postKey(button != 0 ? VK_RETURN : VK_ESCAPE); });
      bool close = confirmAppClose(forms, owner);
      expectClosePrompt(c, close, seen);
    }
  });
}

TEST_F(DesktopFormsWin, AMessageHasItsTextAndOneButton) {
  onDesktop([&](windowScript& script) {
    nativeFormOptions shown;
    script.then([] { return form() != nullptr; })
        .run([&] {
          shown = shownOptions();
          SetFocus(GetDlgItem(form(), primaryButtonId));
        })
        .run([] { postKey(VK_RETURN); });
    // Blocks until the queued Enter has pressed the button, so shown is filled by the time it is
    // checked.
    nativeMessageForm(forms, owner, "POS remains open", "The printer is out of paper.",
                      "Return to POS");
    expectMessageForm(shown, "POS remains open", "The printer is out of paper.", "Return to POS");
  });
}

}  // namespace
}  // namespace talvek
