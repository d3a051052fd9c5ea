/*
 * Opens real forms on the desktop, works them with posted keys, clicks and messages, and checks
 * the windows and the returned results. Each test queues steps in a windowScript, where then waits
 * for a condition and run performs an action, and afterwards calls nativeForm or nativeSignInForm.
 * That call returns when the form has ended, so the steps run inside its modal loop. Posted input
 * takes effect after the posting step, so its outcome is read in a later one. The fixture shares
 * the owner window and the form host, while nativeDialogs and nativeChoices give access to the
 * open windows.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_window/app_close.h"
#include "app_window/frame.h"
#include "app_window/gui_win_fixture.h"
#include "native/native_appearance.h"
#include "native/native_choice_model.h"
#include "native/native_form.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_gui_win_fixture.h"
#include "native/native_window_win.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

// The order matters: the tests expect Staff in the first row, index 2 after two wheel steps from
// there, and Admin as the last row.
const std::vector<std::string> roles{"Staff", "Sales", "Admin"};

// The text of a control as the window destroying it last saw it, by control identifier.
std::map<int, std::wstring>& textsAtDestroy() {
  // A hook procedure gets no user data, so the texts live in a static map. It outlasts a single
  // test, which is why the tests clear it before they install the hook.
  static std::map<int, std::wstring> texts;
  return texts;
}

// Runs before the window procedure sees the message, so the control still has its text. The limit
// of 100, the first field's identifier, leaves out labels with identifier 0.
LRESULT CALLBACK recordDestroy(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call->message == WM_DESTROY && GetDlgCtrlID(call->hwnd) >= 100)
    textsAtDestroy()[GetDlgCtrlID(call->hwnd)] = controlText(call->hwnd);
  // Passes the call on, so that other hooks on the thread still get it.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// An application window to open forms over, the way the launcher does.
class NativeFormWin : public ::testing::Test {
 protected:
  // Where no display is available the test is skipped with the reason instead of failing.
  void SetUp() override {
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
  }

  // Runs the body with owner set to a fresh application window. The forms must be opened inside
  // the body, where that window exists.
  void onDesktop(const std::function<void(windowScript&)>& body) {
    withFormOwner(L"TALVEKFormOwnerTest", 860, owner, body);
  }
  static HWND form() { return settledForm(); }
  // Takes the first registered form without checking, so it may be called just while a form is
  // open. The scripts wait for form() before they use it.
  const nativeFormModel& model() const { return *nativeDialogs().begin()->second.model; }
  // Returns null while no popup is open, so the scripts can wait for it to appear.
  HWND choice() const {
    return nativeChoices().empty() ? nullptr : settledWindow(nativeChoices().begin()->first);
  }
  HWND control(int id) const { return GetDlgItem(form(), id); }
  int focused() const { return GetDlgCtrlID(GetFocus()); }

  HWND owner = nullptr;
  nativeFormHost forms;
};

TEST_F(NativeFormWin, KeyboardDrivesAPlainForm) {
  onDesktop([&](windowScript& script) {
    std::vector<int> tabOrder;
    std::vector<nativeValues> submitted;
    RECT roleRect{};
    RECT popupRect{};
    std::wstring popupTitle;
    wchar_t hiddenCharacter = 0;
    // The two characters start with values that differ from the expected ones, 0x25CF and 0, so a
    // step that did not run cannot pass unnoticed.
    wchar_t shownCharacter = 1;
    bool ownerDisabled = false;

    platform::testFolder folder;
    // Must be set before the form opens, because the first step already reads the record.
    forms.statusPath = folder / "native-ui-status.json";
    nlohmann::json record;
    std::uintptr_t popupHandle = 0, nameHandle = 0;
    script.then([&] { return form() != nullptr; }).run([&] {
      // Noted while the form is open: the owner is enabled again by the time nativeForm returns.
      ownerDisabled = !IsWindowEnabled(owner);
      tabOrder.push_back(focused());
      // The final false turns parse errors into a discarded value instead of an exception thrown
      // through the modal loop.
      record = nlohmann::json::parse(platform::readBytes(folder / "native-ui-status.json"), nullptr,
                                     false);
      popupHandle = reinterpret_cast<std::uintptr_t>(form());
      nameHandle = reinterpret_cast<std::uintptr_t>(control(100));
    });
    // Seven presses go once round the seven stops, so the eighth entry is the first field again.
    // Each press and its reading are separate steps, because the posted key has to pass through
    // the loop first.
    for (int i = 0; i < 7; ++i) {
      script.run([&] { postKey(VK_TAB); }).run([&] { tabOrder.push_back(focused()); });
    }
    // Passwords shown and hidden again by Enter on "Show passwords".
    script
        .run([&] {
          SetFocus(control(102));
          postText(L"secret");
        })
        .run([&] {
          hiddenCharacter =
              static_cast<wchar_t>(SendMessageW(control(102), EM_GETPASSWORDCHAR, 0, 0));
          // Enter on a focused button presses it instead of submitting the form. The focus stays
          // there, so the second Enter below hides the password again.
          SetFocus(control(showPasswordsId));
          postKey(VK_RETURN);
        })
        .run([&] {
          shownCharacter =
              static_cast<wchar_t>(SendMessageW(control(102), EM_GETPASSWORDCHAR, 0, 0));
          postKey(VK_RETURN);
        })
        // Enter on the choice field opens the popup under it; a letter and Enter choose.
        .run([&] {
          SetFocus(control(101));
          GetWindowRect(control(101), &roleRect);
          postKey(VK_RETURN);
        })
        .then([&] { return choice() != nullptr; })
        .run([&] {
          GetWindowRect(choice(), &popupRect);
          popupTitle = controlText(choice());
          // Admin is the one role that starts with this letter, so the highlight moves there from
          // Sales.
          postKey('A');
        })
        .run([&] { postKey(VK_RETURN); })
        .then([&] { return nativeChoices().empty() && focused() == 101; })
        // The first submit is refused and the form stays; the second is accepted.
        .run([&] {
          // Enter in a text field submits. The name is still "Ana", which the callback below
          // refuses.
          SetFocus(control(100));
          postKey(VK_RETURN);
        })
        .then([&] { return !submitted.empty(); })
        .run([&] {
          EXPECT_EQ(model().problem, "That name is taken.");
          EXPECT_FALSE(model().done);
          // Selects the whole name, so that the typed text replaces "Ana" instead of being added
          // to it.
          SendMessageW(control(100), EM_SETSEL, 0, -1);
          postText(L"Bea");
        })
        .run([&] { postKey(VK_RETURN); });

    // Watches this thread alone, and just for the life of the form, to catch the texts as the
    // controls go.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, recordDestroy, nullptr, GetCurrentThreadId());
    textsAtDestroy().clear();
    nativeFormResult result = nativeForm(
        owner, {.title = "TALVEK POS · New staff member",
                .description = "Fill in the details of the new staff member.",
                .submitLabel = "Add staff",
                .fields = {{.Key = "name", .Label = "Name", .Value = "Ana"},
                           {.Key = "role", .Label = "Role", .Value = "Sales", .Choices = roles},
                           {.Key = "password", .Label = "Password", .Secret = true}},
                .submit =
                    [&](const nativeValues& values) {
                      submitted.push_back(values);
                      // A text refuses the values and becomes the form's problem; an empty one
                      // accepts them and ends the form.
                      return values.at("name") == "Ana" ? "That name is taken." : "";
                    },
                .host = &forms});
    UnhookWindowsHookEx(hook);

    // The record names the real windows.
    EXPECT_EQ(record.value("popup", std::uintptr_t{0}), popupHandle);
    EXPECT_EQ(record["controls"].value("name", std::uintptr_t{0}), nameHandle);
    EXPECT_EQ(record.value("owner", std::uintptr_t{0}), reinterpret_cast<std::uintptr_t>(owner));
    EXPECT_EQ(record.value("parent_visible", false), true);
    // The same number as the different stops in tabOrder: three fields, the password switch and
    // three more buttons.
    EXPECT_EQ(record.value("created_controls", 0), 7);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(tabOrder, (std::vector<int>{100, 101, 102, showPasswordsId, primaryButtonId,
                                          cancelButtonId, closeButtonId, 100}));
    EXPECT_EQ(hiddenCharacter, L'\u25CF');
    EXPECT_EQ(shownCharacter, 0);
    EXPECT_EQ(popupTitle, L"Choose role");
    EXPECT_EQ(popupRect.left, roleRect.left);
    EXPECT_EQ(popupRect.right, roleRect.right);
    // The popup is as wide as its field and begins 5 pixels below it.
    EXPECT_EQ(popupRect.top, roleRect.bottom + 5);
    // Three rows of 34 and 12 pixels around them make 114.
    EXPECT_EQ(popupRect.bottom - popupRect.top, 34 * 3 + 12);

    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.secondary, "");
    EXPECT_EQ(result.values,
              (nativeValues{{"name", "Bea"}, {"role", "Admin"}, {"password", "secret"}}));
    // An assertion that ends the test here, because the next line reads the first element.
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[0].at("name"), "Ana");
    // The secret field was emptied before its window went; the others kept their text.
    EXPECT_EQ(textsAtDestroy()[102], L"");
    EXPECT_EQ(textsAtDestroy()[100], L"Bea");
  });
}

TEST_F(NativeFormWin, ChoicePopupFollowsClicksTheWheelAndLosingTheForeground) {
  onDesktop([&](windowScript& script) {
    std::vector<std::wstring> texts;
    int wheeled = -1;
    // Queues a click on the role field, the only field and so number 100, and waits for its popup.
    // Nothing happens until nativeForm below runs the script.
    auto open = [&] {
      script.run([&] { postClick(control(100), 20, 20); }).then([&] {
        return choice() != nullptr;
      });
    };
    // Queues a wait for the popup to go and then notes the field's text, so each closing adds one
    // entry to texts.
    auto closed = [&] {
      script.then([&] { return nativeChoices().empty(); }).run([&] {
        texts.push_back(controlText(control(100)));
      });
    };
    script.then([&] { return form() != nullptr; });
    // A click on the first row chooses it.
    open();
    // The rows begin 6 pixels from the top and are 34 high, so 6 + 17 = 23 hits the middle of the
    // first one.
    script.run([&] { postClick(choice(), 30, 6 + 17); });
    closed();
    // The wheel moves the highlight without closing; Escape keeps the field.
    open();
    script
        .run([&] {
          // A negative delta turns the wheel towards the user and moves one row down. From Staff
          // at index 0, two messages lead to index 2.
          PostMessageW(choice(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
          PostMessageW(choice(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
        })
        .run([&] {
          // Read while the popup is still open, because its model leaves nativeChoices with it.
          wheeled = nativeChoices().begin()->second.model->index;
          postKey(VK_ESCAPE);
        });
    closed();
    // Activating the form closes the popup without choosing; so does Tab.
    open();
    script.run([&] { SetForegroundWindow(form()); });
    closed();
    open();
    script.run([&] { postKey(VK_TAB); });
    closed();
    // Space chooses the highlighted row.
    open();
    // End goes to the last row, Admin, and Space takes it.
    script.run([&] { postKey(VK_END); }).run([&] { postKey(VK_SPACE); });
    closed();
    // Ends the form without submitting, so the result is not accepted although the field has
    // changed.
    script.run([&] { PostMessageW(form(), WM_CLOSE, 0, 0); });

    nativeFormResult result = nativeForm(
        owner,
        {.title = "TALVEK POS · Role",
         .submitLabel = "Save",
         .fields = {{.Key = "role", .Label = "Role", .Value = "Manager", .Choices = roles}}});

    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(wheeled, 2);
    // One entry for each closing: the click chose Staff, then Escape, the foreground change and
    // Tab kept it, and Space chose Admin.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Staff", L"Staff", L"Staff", L"Staff", L"Admin"}));
  });
}

TEST_F(NativeFormWin, SignInMarksTheFailedFieldAndIgnoresClosingWhileBusy) {
  onDesktop([&](windowScript& script) {
    // Holds back the first answer, so the form stays busy until a step releases it. This works
    // because the sign-in submit runs off the window's thread; waiting on that thread would stop
    // the very steps that end the wait.
    std::promise<void> firstAnswer;
    std::shared_future<void> released = firstAnswer.get_future().share();
    int calls = 0;
    std::wstring busyFeedback, busyCaption, feedback;
    bool primaryEnabledWhileBusy = true;
    bool doneWhileBusy = true;
    // Starts as 1 and 0, the reverse of a selection, so the values checked below must come from
    // the control.
    DWORD selectionStart = 1, selectionEnd = 0;

    script.then([&] { return form() != nullptr; })
        .run([&] {
          EXPECT_TRUE(IsWindowEnabled(owner));  // the sign-in owner stays usable
          EXPECT_EQ(focused(), 100);
          SetFocus(control(101));
          postText(L"wrong");
        })
        .run([&] { postKey(VK_RETURN); })
        .then([&] { return model().busy; })
        .run([&] {
          busyFeedback = controlText(control(feedbackLineId));
          busyCaption = controlText(control(primaryButtonId));
          primaryEnabledWhileBusy = IsWindowEnabled(control(primaryButtonId));
          // Tries three ways out while the submit runs: the Escape key, closing the window and the
          // Cancel command. The next step looks at done after the loop has handled them.
          PostMessageW(form(), WM_KEYDOWN, VK_ESCAPE, 1);
          PostMessageW(form(), WM_CLOSE, 0, 0);
          PostMessageW(form(), WM_COMMAND, cancelButtonId, 0);
        })
        .run([&] {
          doneWhileBusy = model().done;
          // Lets the first submit return its refusal.
          firstAnswer.set_value();
        })
        .then([&] { return !model().busy; })
        .run([&] {
          feedback = controlText(control(feedbackLineId));
          EXPECT_EQ(model().invalidField, "password");
          EXPECT_EQ(focused(), 101);
          // The failed password is selected as a whole, from 0 to 5 for "wrong", so typing
          // replaces it.
          SendMessageW(control(101), EM_GETSEL, reinterpret_cast<WPARAM>(&selectionStart),
                       reinterpret_cast<LPARAM>(&selectionEnd));
          EXPECT_TRUE(IsWindowEnabled(control(primaryButtonId)));
          EXPECT_EQ(controlText(control(primaryButtonId)), L"Sign in");
          // Typing into the marked field removes the mark and stops the shake, not the
          // text. The failure shook the form where the desktop animates; here it shakes
          // either way.
          nativeDialogs().begin()->second.model->startAuthErrorWithMotion(true);
          EXPECT_TRUE(model().errorStarted);
          // Replaces the selected "wrong", so the second submit gets "right" and nothing else.
          postText(L"right");
        })
        .run([&] {
          EXPECT_EQ(model().invalidField, "");
          EXPECT_FALSE(model().errorStarted);
          EXPECT_EQ(controlText(control(feedbackLineId)), feedback);
          postKey(VK_RETURN);
        });

    forms.signInOwner = owner;
    nativeFormResult result = nativeSignInForm(
        owner, {.title = "TALVEK POS · Sign in",
                .submitLabel = "Sign in",
                .fields = {{.Key = "username", .Label = "User", .Value = "ana"},
                           {.Key = "password", .Label = "Password", .Secret = true}},
                .offerRecovery = true,
                .submit = [&](const nativeValues& values) -> std::string {
                  // Only the first call waits; the second compares the password at once.
                  if (++calls == 1) {
                    released.wait();
                    return "The password is incorrect.";
                  }
                  return values.at("password") == "right" ? "" : "The password is incorrect.";
                },
                .host = &forms});

    EXPECT_EQ(busyFeedback, L"Checking your details\u2026");
    EXPECT_EQ(busyCaption, L"Signing in\u2026");
    EXPECT_FALSE(primaryEnabledWhileBusy);
    EXPECT_FALSE(doneWhileBusy);
    // The form shows its own wording here, not the text that the callback returned.
    EXPECT_EQ(feedback, L"Incorrect password. Try again or choose Forgot password?");
    EXPECT_EQ(selectionStart, 0u);
    EXPECT_EQ(selectionEnd, 5u);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(result.values, (nativeValues{{"username", "ana"}, {"password", "right"}}));
  });
}

TEST_F(NativeFormWin, FormsWithoutFieldsStartOnCancelAndEnterPressesTheFocusedButton) {
  onDesktop([&](windowScript& script) {
    int startFocus = 0;
    script.then([&] { return form() != nullptr; }).run([&] {
      startFocus = focused();
      // The focus is on Cancel, so Enter cancels instead of pressing the main button.
      postKey(VK_RETURN);
    });
    nativeFormResult cancelled = nativeForm(owner, {.title = "Close TALVEK POS?",
                                                    .description = "Two receipts are not finished.",
                                                    .submitLabel = "Keep receipts & close",
                                                    .secondaryLabel = "Discard & close",
                                                    .secondaryAction = "discard"});
    EXPECT_EQ(startFocus, cancelButtonId);
    EXPECT_FALSE(cancelled.accepted);
    EXPECT_EQ(cancelled.secondary, "");

    // One script serves several forms in turn. Steps added here wait for the next form, because
    // the previous one has already ended.
    script.then([&] { return form() != nullptr; })
        .run([&] { SetFocus(control(secondaryButtonId)); })
        .run([&] { postKey(VK_RETURN); });
    nativeFormResult discarded = nativeForm(owner, {.title = "Close TALVEK POS?",
                                                    .description = "Two receipts are not finished.",
                                                    .submitLabel = "Keep receipts & close",
                                                    .secondaryLabel = "Discard & close",
                                                    .secondaryAction = "discard"});
    // The secondary button ends the form with the secondaryAction text as its result.
    EXPECT_EQ(discarded.secondary, "discard");

    script.then([&] { return form() != nullptr; })
        .run([&] { SetFocus(control(recoverButtonId)); })
        .run([&] { postKey(VK_RETURN); });
    nativeFormResult recover =
        nativeForm(owner, {.title = "Sign in", .submitLabel = "Sign in", .offerRecovery = true});
    // The recovery button has a fixed result that the caller does not choose.
    EXPECT_EQ(recover.secondary, "recover");

    // At one and a half times the size every length grows alike.
    RECT formRect{}, primaryRect{};
    script.then([&] { return form() != nullptr; })
        .run([&] {
          GetWindowRect(form(), &formRect);
          GetWindowRect(control(primaryButtonId), &primaryRect);
          SetFocus(control(primaryButtonId));
        })
        .run([&] { postKey(VK_RETURN); });
    nativeFormResult accepted =
        nativeForm(owner, {.title = "Printer", .submitLabel = "OK", .scale = 1.5});
    EXPECT_TRUE(accepted.accepted);
    // A width of 420 at scale 1.5.
    EXPECT_EQ(formRect.right - formRect.left, 630);
    // The three parts add up to 222, which makes 333 at this scale.
    EXPECT_EQ(formRect.bottom - formRect.top, static_cast<int>((116 + 8 + 98) * 1.5));
    EXPECT_EQ(primaryRect.left - formRect.left, 36);
    // The margin is 24 × 1.5 = 36 on each side, and 630 - 2 × 36 leaves 558.
    EXPECT_EQ(primaryRect.right - primaryRect.left, 558);
  });
}

TEST_F(NativeFormWin, SignInFormFollowsItsOwnerAndEndsWhenItCloses) {
  onDesktop([&](windowScript& script) {
    installAppFrame(owner);
    // This callback and the next one hold the fixture's address, so appFrame is reset once the
    // form has ended.
    appFrame().isSignInOwner = [this](windowHandle window) { return window == forms.signInOwner; };
    appFrame().positionNativeLogin = [this](windowHandle window) {
      positionNativeForms(forms, window);
    };
    appFrame().cancelNativeLogin = cancelNativeForms;
    forms.signInOwner = owner;
    RECT moved{};
    frameRect expected;
    script.then([&] { return form() != nullptr; }).run([&] {
      // The size flag makes the two zeros count for nothing. SetWindowPos sends its messages
      // before it returns, so the form has already followed when its rectangle is read on the next
      // line.
      SetWindowPos(owner, nullptr, 120, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      GetWindowRect(form(), &moved);
      RECT ownerRect{};
      GetWindowRect(owner, &ownerRect);
      // Works out the expected place from the owner's real rectangle, since the system may adjust
      // the requested one, and from the work area of its monitor.
      framePoint at = centeredFormPosition(
          {ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom},
          appMonitorWorkArea(owner), moved.right - moved.left, moved.bottom - moved.top, 0);
      expected = {at.x, at.y, at.x + moved.right - moved.left, at.y + moved.bottom - moved.top};
      // Closing the owner must cancel the sign-in form first; nativeSignInForm then returns a
      // result that is not accepted.
      PostMessageW(owner, WM_CLOSE, 0, 0);
    });
    nativeFormResult result = nativeSignInForm(
        owner, {.title = "TALVEK POS · Sign in",
                .submitLabel = "Sign in",
                .fields = {{.Key = "password", .Label = "Password", .Secret = true}},
                .submit = [](const nativeValues&) { return std::string(); },
                .host = &forms});
    appFrame() = {};
    EXPECT_EQ((frameRect{moved.left, moved.top, moved.right, moved.bottom}), expected);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(nativeDialogs().empty());
    EXPECT_FALSE(IsWindow(owner));
    // The window is gone, so its handle must not be used again.
    owner = nullptr;
  });
}

TEST_F(NativeFormWin, QuitEndsThePopupAndTheFormAndReachesTheOuterLoopAfterTheHeldMessages) {
  onDesktop([&](windowScript& script) {
    script.then([&] { return form() != nullptr; })
        .run([&] { postKey(VK_RETURN); })
        .then([&] { return choice() != nullptr; })
        .run([&] {
          // A thread message has no window to go to. The form's loops must keep it for the outer
          // loop instead of losing it in DispatchMessageW.
          PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1125, 4, 5);
          postKey(VK_DOWN);
          // Windows hands out WM_QUIT after the messages already posted, so the two above come
          // first. The code 3 lets the outer loop recognise this quit.
          PostQuitMessage(3);
        });
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, recordDestroy, nullptr, GetCurrentThreadId());
    textsAtDestroy().clear();
    nativeFormResult result =
        nativeForm(owner, {.title = "Role",
                           .submitLabel = "Save",
                           .fields = {{.Key = "role", .Label = "Role", .Choices = roles}}});
    UnhookWindowsHookEx(hook);
    // The popup and the form below it ended without choosing, the quit still ahead.
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(nativeChoices().empty());
    // No value was given, so the field began with the first choice. The Down key may move the
    // popup's highlight but does not change the field.
    EXPECT_EQ(textsAtDestroy()[100], L"Staff");
    EXPECT_TRUE(nativeDialogs().empty());
    EXPECT_TRUE(IsWindowEnabled(owner));

    std::vector<UINT> outer;
    MSG msg;
    // Stands in for the application's own loop. Messages for windows are dropped; the held thread
    // message and the quit are noted in the order they arrive.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == nullptr && (msg.message == WM_APP + 1125 || msg.message == WM_QUIT)) {
        outer.push_back(msg.message);
        if (msg.message == WM_QUIT) {
          EXPECT_EQ(msg.wParam, 3u);
          break;
        }
      }
    }
    EXPECT_EQ(outer, (std::vector<UINT>{WM_APP + 1125, WM_QUIT}));
  });
}

// Each kind of form in the light and the dark appearance, kept as pictures.
class NativeFormPictures : public NativeFormWin, public ::testing::WithParamInterface<bool> {
 protected:
  // Adds the appearance to the name: "message" becomes "message-dark.png" when the parameter is
  // true.
  std::string name(const char* kind) const {
    return std::string(kind) + (GetParam() ? "-dark.png" : "-light.png");
  }
  // Keeps the window's picture and checks that the form's face was drawn.
  void keep(HWND window, const char* kind) {
    windowPicture picture = captureWindow(window);
    nativePalette palette = currentNativePalette();
    // Samples the middle column close to the top edge, where the plain background is expected. A
    // window that was not drawn in the current appearance fails here.
    EXPECT_EQ(picture.pixel(picture.width / 2, 8), palette.background) << kind;
    EXPECT_TRUE(savePicturePNG(picture, windowsScreenshotFolder() / name(kind))) << kind;
  }
};

TEST_P(NativeFormPictures, EachKindOfForm) {
  onDesktop([&](windowScript& script) {
    // Must come before the first form, because a form takes its palette when it is created.
    nativeAppearance().darkAppearance = GetParam();
    std::vector<nativeField> staff{
        {.Key = "name", .Label = "Name", .Value = "Ana Lima"},
        {.Key = "role", .Label = "Role", .Value = "Sales", .Choices = roles},
        {.Key = "password", .Label = "Password", .Value = "secret", .Secret = true},
        {.Key = "code", .Label = "Staff code", .Value = "S-0017", .ReadOnly = true}};

    script.then([&] { return form() != nullptr; })
        .run([&] { keep(form(), "staff-form"); })
        .run([&] {
          SetFocus(control(101));
          postKey(VK_RETURN);
        })
        .then([&] { return choice() != nullptr; })
        .run([&] {
          keep(choice(), "choice-popup");
          // The popup takes this Escape, so the form stays open for the next pictures.
          postKey(VK_ESCAPE);
        })
        .then([&] { return nativeChoices().empty(); })
        .run([&] {
          SetFocus(control(100));
          postKey(VK_RETURN);
        })
        .then([&] { return !model().problem.empty(); })
        .run([&] {
          keep(form(), "staff-form-problem");
          postKey(VK_ESCAPE);
        });
    nativeForm(owner, {.title = "TALVEK POS · New staff member",
                       .description = "Fill in the details of the new staff member.",
                       .submitLabel = "Add staff",
                       .fields = staff,
                       .submit = [](const nativeValues&) {
                         return "A staff member with this name already exists.";
                       }});

    script.then([&] { return form() != nullptr; })
        .run([&] {
          SetFocus(control(101));
          postText(L"wrong");
        })
        .run([&] { postKey(VK_RETURN); })
        .then([&] { return !model().busy && !model().invalidField.empty(); })
        .then([&] { return !model().errorStarted; })
        .run([&] {
          keep(form(), "sign-in-error");
          postKey(VK_ESCAPE);
        });
    forms.signInOwner = owner;
    nativeSignInForm(owner,
                     {.title = "TALVEK POS · Sign in",
                      .description = "Choose your name and enter your password.",
                      .submitLabel = "Sign in",
                      .fields = {{.Key = "username",
                                  .Label = "Staff member",
                                  .Value = "Ana",
                                  .Choices = {"Ana", "Bea"}},
                                 {.Key = "password", .Label = "Password", .Secret = true}},
                      .offerRecovery = true,
                      .submit = [](const nativeValues&) { return "The password is incorrect."; },
                      .host = &forms});
    // Ends the owner's role as sign-in owner before the plain forms that follow.
    forms.signInOwner = nullptr;

    script.then([&] { return form() != nullptr; }).run([&] {
      keep(form(), "close-prompt");
      postKey(VK_ESCAPE);
    });
    nativeForm(owner, {.title = "Close TALVEK POS?",
                       .description =
                           "Two receipts are not finished. Keep them for later or discard them.",
                       .submitLabel = "Keep receipts & close",
                       .secondaryLabel = "Discard & close",
                       .secondaryAction = "discard"});

    script.then([&] { return form() != nullptr; }).run([&] {
      keep(form(), "message");
      postKey(VK_ESCAPE);
    });
    nativeForm(owner, {.title = "Printer",
                       .description = "The receipt printer does not answer. Check that it is on.",
                       .submitLabel = "OK"});
  });
}

// Runs the test once for each appearance, with Light or Dark at the end of its name instead of a
// number.
INSTANTIATE_TEST_SUITE_P(Appearances, NativeFormPictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace talvek
