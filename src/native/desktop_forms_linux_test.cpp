/*
 * Drives the real GTK forms through scripted clicks and keys and hands what was shown to the
 * shared checks. A script has to be set up before the form function is called, because that call
 * blocks until the script has answered the form.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app_window/app_close.h"
#include "native/desktop_forms.h"
#include "native/desktop_forms_fixture.h"
#include "native/native_gui_linux_fixture.h"

namespace talvek {
namespace {

class DesktopFormsLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!openDisplay()) GTEST_SKIP() << "no display";
    // The close state outlives a single test, so it is reset before and after each one.
    appClose() = {};
  }
  void TearDown() override { appClose() = {}; }

  nativeFormHost forms;
};

// Returns a condition to be polled later and checks nothing itself. A form can be registered
// before its window is mapped, so both are required before input is sent.
std::function<bool()> formShown() {
  return waitFor([] {
    return openForm() != nullptr && gtk_widget_get_mapped(GTK_WIDGET(openForm()->view->handle()));
  });
}

TEST_F(DesktopFormsLinux, TheClosePromptsThreeAnswers) {
  testOwnerWindow owner;
  // The keys must match the names in closePromptCases, as at() throws for an unknown one.
  const std::map<std::string, std::function<void()>> answers{
      {"keep", [] { clickControl(primaryButtonId); }},
      {"discard", [] { clickControl(secondaryButtonId); }},
      {"cancel", [] { clickControl(cancelButtonId); }},
      {"closed", [] { pressKey("Escape"); }},
  };
  for (const closePromptCase& c : closePromptCases) {
    SCOPED_TRACE(c.name);
    // A leftover value shows that the prompt clears the choice even when it is cancelled.
    appClose().closeChoice = "stale";
    closePromptSeen seen;
    // The middle step runs while the outer confirmAppClose is still waiting, so its nested call
    // must answer no at once and leave the first form open for the last step.
    formScript script({formShown(), act([&] {
                         seen.shown = openForm()->model->options();
                         seen.promptOpen = appClose().closePromptOpen;
                         seen.second = confirmAppClose(forms, owner.handle());
                       }),
                       act(answers.at(c.name))});
    bool close = confirmAppClose(forms, owner.handle());
    // Tells a form that closed early from one that the script really answered.
    EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
    expectClosePrompt(c, close, seen);
  }
}

TEST_F(DesktopFormsLinux, AMessageHasItsTextAndOneButton) {
  testOwnerWindow owner;
  nativeFormOptions shown;
  formScript script({formShown(), act([&] { shown = openForm()->model->options(); }),
                     act([] { clickControl(primaryButtonId); })});
  nativeMessageForm(forms, owner.handle(), "Company is opening",
                    "Wait for your company to open before discarding receipt tabs.",
                    "Return to POS");
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  expectMessageForm(shown, "Company is opening",
                    "Wait for your company to open before discarding receipt tabs.",
                    "Return to POS");
}

}  // namespace
}  // namespace talvek
