#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "native/desktop_forms.h"
#include "native/desktop_forms_fixture.h"
#include "native/native_form.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_gui_test_win.h"
#include "window/app_close.h"
#include "window/gui_test_win.h"

namespace talvek {
namespace {

class DesktopFormsWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    appClose() = {};
  }
  void TearDown() override { appClose() = {}; }

  // Runs body on a desktop of the test's own with an owner window open.
  void onDesktop(const std::function<void(windowScript&)>& body) {
    onOwnDesktop([&] {
      owner = openTestWindow(L"TALVEKDesktopFormsTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 60,
                             900, 700);
      ASSERT_NE(owner, nullptr);
      pumpWaiting();
      {
        windowScript script([this] { cancelNativeForms(owner); });
        body(script);
        EXPECT_TRUE(script.finished());
      }
      DestroyWindow(owner);
      pumpWaiting();
    });
  }

  // The open form once it has faded in, else null.
  static HWND form() {
    if (nativeDialogs().empty()) return nullptr;
    windowHandle handle = nativeDialogs().begin()->first;
    HWND window = static_cast<HWND>(handle);
    BYTE alpha = 0;
    bool opaque = GetLayeredWindowAttributes(window, nullptr, &alpha, nullptr) && alpha == 255;
    return IsWindowVisible(window) && opaque && !nativeOffsets().contains(handle) ? window
                                                                                  : nullptr;
  }
  static const nativeFormOptions& shownOptions() {
    return nativeDialogs().begin()->second.model->options();
  }

  HWND owner = nullptr;
};

TEST_F(DesktopFormsWin, TheClosePromptsThreeAnswers) {
  onDesktop([&](windowScript& script) {
    const std::map<std::string, int> buttons{{"keep", primaryButtonId},
                                             {"discard", secondaryButtonId},
                                             {"cancel", cancelButtonId},
                                             {"closed", 0}};  // 0: Escape
    for (const closePromptCase& c : closePromptCases) {
      SCOPED_TRACE(c.name);
      appClose().closeChoice = "stale";
      closePromptSeen seen;
      int button = buttons.at(c.name);
      script.then([] { return form() != nullptr; })
          .run([&] {
            seen.shown = shownOptions();
            seen.promptOpen = appClose().closePromptOpen;
            seen.second = confirmAppClose(owner);
            if (button != 0) SetFocus(GetDlgItem(form(), button));
          })
          .run([&] { postKey(button != 0 ? VK_RETURN : VK_ESCAPE); });
      bool close = confirmAppClose(owner);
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
    nativeMessageForm(owner, "POS remains open", "The printer is out of paper.", "Return to POS");
    expectMessageForm(shown, "POS remains open", "The printer is out of paper.", "Return to POS");
  });
}

}  // namespace
}  // namespace talvek
