/*
 * Drives real form windows on an X display and checks what nativeForm and nativeSignInForm return.
 * A test first builds a script of steps, then calls the form function, which blocks in its own
 * loop while the steps wait for a state, send keys and clicks, or record values. The expectations
 * come afterwards, starting with whether the script got to its end. Steps reach the running form
 * through the global openForm(), so they are valid just while it is open. The suite runs once in
 * the light and once in the dark appearance.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app_window/app_close.h"
#include "app_window/frame.h"
#include "native/native_appearance.h"
#include "native/native_form.h"
#include "native/native_gui_linux_fixture.h"
#include "platform/platform_fixture.h"

// Xlib last: its macros (None, Bool, Status) clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace talvek {
namespace {

// The parameter is the dark appearance. The appearance is global state, so it is saved before a
// test and put back after it.
class NativeFormWindow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before saved_ is filled, yet TearDown still runs, which is why
    // TearDown tests it.
    if (!openDisplay()) GTEST_SKIP() << "no display";
    saved_ = nativeAppearance();
    nativeAppearance().darkAppearance = GetParam();
    nativeAppearance().customPalette.reset();
  }
  void TearDown() override {
    if (saved_) nativeAppearance() = *saved_;
  }
  bool dark() const { return GetParam(); }

  std::optional<nativeAppearanceState> saved_;
  // Passed as the host by tests that need a status file or a sign-in owner. The others leave the
  // host out.
  nativeFormHost forms;
};

// Needs an open form, as it follows openForm() without a test.
int focused() { return openForm()->view->focusedControl(); }

// Waits for more than the form's existence: a control must have the focus and the window must be
// active, or the first keys sent would go to some other window. The null test comes first because
// the other two follow the pointer.
std::function<bool()> formOpen() {
  return waitFor([] {
    return openForm() != nullptr && focused() != 0 &&
           gtk_window_is_active(GTK_WINDOW(openForm()->view->handle()));
  });
}

// The form has the keyboard again (after a choice popup closed).
std::function<bool()> formActive() {
  // Without this wait, keys sent right after a popup closes could arrive before the form is active
  // again. The form itself must still be open.
  return waitFor([] { return gtk_window_is_active(GTK_WINDOW(openForm()->view->handle())); });
}

// A key press takes effect some turns of the loop later, so the steps wait for the focus and don't
// test it at once. The id is captured by value because the condition runs after this function has
// returned.
std::function<bool()> focusIs(int id) {
  return waitFor([id] { return focused() == id; });
}

// Walks Tab through the whole form: name, PIN, the show-passwords control, the primary, cancel and
// recovery buttons and the close button, then one step back with Shift. Enter in the PIN field
// accepts at the end.
TEST_P(NativeFormWindow, TabOrderEnterAndSecretsEmptiedAfterClose) {
  testOwnerWindow owner;
  std::vector<std::string> pinTexts;
  bool ownerDisabled = false;
  std::string title;
  std::size_t longText = 0;
  // The steps run later, inside nativeForm, and write their findings into the locals above by
  // reference. Those are therefore declared before the script and read after the form has
  // returned.
  formScript script({
      formOpen(),
      act([&] {
        GtkWidget* name = formControl(100);
        // Two characters over the limit of 128, to see the cut. The field is emptied again so that
        // "ann" is all it holds later.
        gtk_entry_set_text(GTK_ENTRY(name), std::string(130, 'x').c_str());
        longText = std::string(gtk_entry_get_text(GTK_ENTRY(name))).size();
        gtk_entry_set_text(GTK_ENTRY(name), "");
        title = gtk_window_get_title(GTK_WINDOW(openForm()->view->handle()));
        ownerDisabled = !gtk_widget_get_sensitive(owner.widget());
        // Records the PIN field's text at each change. The widget is gone once nativeForm returns,
        // so this is how the last text it held can still be checked.
        g_signal_connect(formControl(101), "changed", G_CALLBACK(+[](GtkEditable* e, gpointer d) {
                           static_cast<std::vector<std::string>*>(d)->push_back(
                               gtk_entry_get_text(GTK_ENTRY(e)));
                         }),
                         &pinTexts);
      }),
      focusIs(100),
      act([] { typeText("ann"); }),
      act([] { pressKey("Tab"); }),
      focusIs(101),
      act([] { typeText("1234"); }),
      act([] { pressKey("Tab"); }),
      focusIs(showPasswordsId),
      act([] { pressKey("Tab"); }),
      focusIs(primaryButtonId),
      act([] { pressKey("Tab"); }),
      focusIs(cancelButtonId),
      act([] { pressKey("Tab"); }),
      focusIs(recoverButtonId),
      act([] { pressKey("Tab"); }),
      focusIs(closeButtonId),
      act([] { pressKey("shift+Tab"); }),
      focusIs(recoverButtonId),
      screenshotForm("form-plain", dark()),
      act([] { openForm()->view->focusControl(101, false); }),
      focusIs(101),
      act([] { pressKey("Return"); }),
  });
  // A folder of this run's own: other test programs may run this test at the same time.
  platform::testFolder folder;
  auto status = folder / "native-ui-status.json";
  // Has to be set before the form opens for the record to be written during this run.
  forms.statusPath = status;
  auto result = nativeForm(
      owner.handle(),
      {.title = "TALVEK POS · Staff member",
       .description = "Who is this?",
       .submitLabel = "Save",
       .fields = {{.Key = "name", .Label = "Name"}, {.Key = "pin", .Label = "PIN", .Secret = true}},
       .offerRecovery = true,
       .scale = 1,
       .host = &forms});
  // A wait that isn't met leaves the script unfinished, and the step number tells which one it
  // was.
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.values, (nativeValues{{"name", "ann"}, {"pin", "1234"}}));
  // The owner was disabled while the form was open and, by the next line, is enabled again after
  // it.
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(gtk_widget_get_sensitive(owner.widget()));
  // Guards the call to back(), which must not be made on an empty vector.
  ASSERT_FALSE(pinTexts.empty());
  EXPECT_EQ(pinTexts.back(), "");  // emptied before the window went
  EXPECT_TRUE(nativeDialogs().empty());
  EXPECT_EQ(title, "TALVEK POS · Staff member");
  EXPECT_EQ(longText, 128u);

  std::ifstream written(status);
  // With exceptions off, a missing or broken file gives a discarded value. The assertion below
  // then fails cleanly where parse would have thrown.
  auto record = nlohmann::json::parse(written, nullptr, false);
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["owner"], reinterpret_cast<std::uintptr_t>(owner.handle()));
  EXPECT_NE(record["popup"], 0);
  // The same seven as the stops of the Tab walk: two fields, the show-passwords control and four
  // buttons. Labels aren't counted.
  EXPECT_EQ(record["created_controls"], 7);
  EXPECT_EQ(record["field_keys"], nlohmann::json::array({"name", "pin"}));
  EXPECT_EQ(record["parent_visible"], true);
}

// Four forms, one after the other over the same owner, each ended in a different way. Each has a
// script of its own in its own block, since a script belongs to one run.
TEST_P(NativeFormWindow, EscapeCancelAndTheRecoveryLink) {
  testOwnerWindow owner;
  {
    // At an explicit scale the real window has the scaled size: 420 × 1.5 by 222 × 1.5.
    int width = 0;
    int height = 0;
    formScript script(
        {formOpen(),
         act([&] { gtk_window_get_size(GTK_WINDOW(openForm()->view->handle()), &width, &height); }),
         act([] { pressKey("Escape"); })});
    // This submit would accept whatever it got, so the refused result shows that Escape doesn't go
    // through it.
    auto result = nativeForm(owner.handle(), {.title = "Name",
                                              .submitLabel = "Save",
                                              .submit = [](const nativeValues&) { return ""; },
                                              .scale = 1.5});
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(result.values.empty());
    EXPECT_EQ(width, 630);
    EXPECT_EQ(height, 333);
  }
  {
    // Without fields Cancel has the focus, and Enter activates it.
    formScript script({formOpen(), focusIs(cancelButtonId), screenshotForm("form-message", dark()),
                       act([] { pressKey("Return"); })});
    // A secondary action is on offer here, and the empty result shows that Enter on Cancel doesn't
    // trigger it.
    auto result = nativeForm(owner.handle(), {.title = "TALVEK POS · Close TALVEK POS",
                                              .description = "Receipts are still open.",
                                              .submitLabel = "Keep receipts",
                                              .secondaryLabel = "Discard & close",
                                              .secondaryAction = "discard"});
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.secondary, "");
  }
  {
    formScript script({formOpen(), act([] { clickControl(secondaryButtonId); })});
    // The string given as secondaryAction comes back unchanged as the result, which is how a
    // caller tells this button from Cancel.
    auto result = nativeForm(owner.handle(), {.title = "Close",
                                              .submitLabel = "Keep receipts",
                                              .secondaryLabel = "Discard & close",
                                              .secondaryAction = "discard"});
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result.secondary, "discard");
  }
  {
    formScript script({formOpen(),
                       act([] { openForm()->view->focusControl(recoverButtonId, false); }),
                       focusIs(recoverButtonId), act([] { pressKey("Return"); })});
    // No secondary action is given, so the "recover" expected below comes from the recovery link
    // itself.
    auto result = nativeForm(owner.handle(), {.title = "Sign in",
                                              .submitLabel = "Sign in",
                                              .fields = {{.Key = "password", .Secret = true}},
                                              .offerRecovery = true});
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.secondary, "recover");
  }
}

// The click is handled some turns after it is sent, so the script waits for the model's flag
// before it looks at the entry. The close button then ends the form without accepting it.
TEST_P(NativeFormWindow, ShowPasswordsByMouse) {
  testOwnerWindow owner;
  bool visible = false;
  formScript script({
      formOpen(),
      act([] { clickControl(showPasswordsId); }),
      waitFor([] { return openForm()->model->showPasswords; }),
      act([&] { visible = gtk_entry_get_visibility(GTK_ENTRY(formControl(100))); }),
      act([] { clickControl(closeButtonId); }),
  });
  auto result =
      nativeForm(owner.handle(), {.title = "New password",
                                  .submitLabel = "Save",
                                  .fields = {{.Key = "password", .Secret = true},
                                             {.Key = "confirm_password", .Secret = true}}});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_TRUE(visible);
  EXPECT_FALSE(result.accepted);
}

// What another program reading the X PRIMARY selection gets now: null when nobody owns it.
std::optional<std::string> primarySelection() {
  GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  // Runs the main loop until the owner of the selection has answered, so events may be handled
  // inside this call. The text is newly allocated and must be freed, hence the copy.
  gchar* text = gtk_clipboard_wait_for_text(primary);
  if (text == nullptr) return std::nullopt;
  std::string copy = text;
  g_free(text);
  return copy;
}

// Selects password text in four ways and reads PRIMARY after each. The settle before a read
// matters: the view gives the selection up on a later turn of the loop, not within the selecting
// call.
TEST_P(NativeFormWindow, ShownPasswordsStayOutOfThePrimarySelection) {
  testOwnerWindow owner;
  // One entry for each read, with an empty optional meaning that no text was offered.
  std::vector<std::optional<std::string>> published;
  auto readPrimary = [&] { published.push_back(primarySelection()); };
  formScript script({
      formOpen(),
      // Selected while hidden, then shown.
      act([] {
        gtk_entry_set_text(GTK_ENTRY(formControl(100)), "secret-one");
        gtk_entry_set_text(GTK_ENTRY(formControl(101)), "secret-two");
        // Selects the whole text while it is still hidden, so that showing it in the next step has
        // an existing selection to deal with.
        openForm()->view->focusControl(100, true);
      }),
      act([] { clickControl(showPasswordsId); }),
      waitFor([] { return openForm()->model->showPasswords; }),
      settle(),
      act(readPrimary),
      // Selected whole by the form while shown, as after a failed sign-in.
      act([] { openForm()->view->focusControl(100, true); }),
      settle(),
      act(readPrimary),
      // Selected by GTK when Tab brings the focus in.
      act([] { pressKey("Tab"); }),
      focusIs(101),
      settle(),
      act(readPrimary),
      // Selected by a double click.
      act([] {
        // Aims 10 pixels inside the left edge at half the height, which lies on the text. Two
        // clicks in a row select there without any help from the form's code.
        frameRect box = openForm()->view->controlScreenRect(100);
        xdotool("mousemove " + std::to_string(box.Left + 10) + " " +
                std::to_string((box.Top + box.Bottom) / 2) + " click --repeat 2 1");
      }),
      focusIs(100),
      settle(),
      act(readPrimary),
      act([] { pressKey("Escape"); }),
  });
  nativeForm(owner.handle(), {.title = "New password",
                              .submitLabel = "Save",
                              .fields = {{.Key = "password", .Secret = true},
                                         {.Key = "confirm_password", .Secret = true}}});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  // Must come before the loop, which would pass on an empty list.
  ASSERT_EQ(published.size(), 4u);
  // The message is evaluated on failure alone, and a failed comparison means that the optional
  // holds text, so reading it there is fine.
  for (const auto& text : published) EXPECT_EQ(text, std::nullopt) << *text;
}

// The first sign-in is held back to look at the busy form, then fails, and a second one succeeds.
// The owner counts as the sign-in owner and has to stay enabled all the while.
TEST_P(NativeFormWindow, FailedSignInMarksTheFieldAndBusyFormsIgnoreEscape) {
  testOwnerWindow owner;
  forms.signInOwner = owner.handle();
  // The first submit waits on this until the script lets it go, so the form stays busy for as long
  // as the Escape check needs, whatever the speed of the machine.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  int calls = 0;
  bool ownerEnabled = false;
  bool closedWhileBusy = false;
  nativeFormModel* model = nullptr;
  formScript script({
      formOpen(),
      act([&] {
        // Kept so that later steps can poll the model directly. It is valid while the form is
        // open, which holds up to the last step.
        model = openForm()->model;
        ownerEnabled = gtk_widget_get_sensitive(owner.widget());
        openForm()->view->focusControl(101, false);
      }),
      focusIs(101),
      act([] { typeText("wrong"); }),
      act([] { pressKey("Return"); }),
      waitFor([&] { return model->busy; }),
      screenshotForm("sign-in-busy", dark()),
      act([] { pressKey("Escape"); }),
      settle(),
      act([&] {
        // Read before the release: once submit may return, the busy phase can end at any moment.
        closedWhileBusy = model->done;
        release.set_value();
      }),
      waitFor([&] { return !model->busy && model->invalidField == "password"; }),
      focusIs(101),
      screenshotForm("sign-in-error", dark()),
      act([] { typeText("right"); }),
      waitFor([&] { return model->invalidField.empty(); }),
      act([] { pressKey("Return"); }),
  });
  auto result = nativeSignInForm(
      owner.handle(),
      {.title = "TALVEK POS · Sign in",
       .submitLabel = "Sign in",
       .fields =
           {{.Key = "username", .Label = "Employee", .Value = "bob", .Choices = {"ann", "bob"}},
            {.Key = "password", .Label = "Password", .Secret = true}},
       .offerRecovery = true,
       .submit = [&](const nativeValues& values) -> std::string {
         // Only the first call waits and fails. Later ones judge the password, so had "right" been
         // added to the old text, "wrongright" would be refused and the form would not be
         // accepted.
         if (++calls == 1) {
           released.wait();
           return "The password is incorrect.";
         }
         return values.at("password") == "right" ? "" : "Wrong.";
       },
       .host = &forms});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_TRUE(ownerEnabled);
  EXPECT_FALSE(closedWhileBusy);
  EXPECT_TRUE(result.accepted);
  // The failed password was selected whole, so typing replaced it.
  EXPECT_EQ(result.values, (nativeValues{{"password", "right"}, {"username", "bob"}}));
}

// Changes a choice field with keys, a click on a row, and the wheel, and leaves the popup by
// Enter, by Escape and by a click outside. The last two must keep the value.
TEST_P(NativeFormWindow, ChoiceChangedByKeysAndClicks) {
  testOwnerWindow owner;
  auto fieldText = [] { return openForm()->view->controlText(100); };
  auto popupOpen = [] { return openChoice() != nullptr; };
  auto popupClosed = [] { return openChoice() == nullptr; };
  std::string afterEscape;
  std::string afterOutside;
  bool stillOpenAfterWheel = false;
  // "Staff" and "Sales" both begin with s. With "Staff" current, one press of s has to move on to
  // "Sales" and not stay at the first match. After a popup closes, the script waits for the form
  // to be active before it sends more input.
  formScript script({
      formOpen(),
      focusIs(100),
      act([] { pressKey("Return"); }),
      waitFor(popupOpen),
      act([] { pressKey("s"); }),
      waitFor([] { return openChoice()->model->chosen() == "Sales"; }),
      act([&] {
        saveWindowScreenshot(openChoice()->view->handle(),
                             std::string("choice-popup-") + (dark() ? "dark" : "light"));
      }),
      act([] { pressKey("Return"); }),
      waitFor(popupClosed),
      formActive(),
      waitFor([&] { return fieldText() == "Sales"; }),
      act([] { clickControl(100); }),
      waitFor(popupOpen),
      settle(),
      act([] {
        // The third row: 6 + 2 × 34 + 17 units from the popup's top.
        frameRect popup = openChoice()->view->windowRect();
        // Rows begin 6 units down and are 34 high, so the third covers 74 to 108 and 91 is its
        // middle. That row is "Admin".
        clickAt(popup.Left + 40, popup.Top + 91);
      }),
      waitFor(popupClosed),
      formActive(),
      waitFor([&] { return fieldText() == "Admin"; }),
      act([] { pressKey("Return"); }),
      waitFor(popupOpen),
      act([] { pressKey("Down"); }),
      act([] { pressKey("Escape"); }),
      waitFor(popupClosed),
      formActive(),
      act([&] { afterEscape = fieldText(); }),
      act([] { clickControl(100); }),
      waitFor(popupOpen),
      settle(),
      act([] {
        // Pointing at the third row highlights it; one notch of the wheel up moves the
        // highlight a row up.
        frameRect popup = openChoice()->view->windowRect();
        // Button 4 is how X reports the wheel turned up. Pointing sets the highlight to index 2
        // and the notch takes it to 1, which the next step waits for.
        xdotool("mousemove " + std::to_string(popup.Left + 40) + " " +
                std::to_string(popup.Top + 91) + " click 4");
      }),
      waitFor([] { return openChoice()->model->index == 1; }),
      settle(),
      act([&] { stillOpenAfterWheel = openChoice() != nullptr; }),
      act([] { pressKey("Up"); }),
      act([] { clickAt(20, 20); }),
      waitFor(popupClosed),
      formActive(),
      act([&] { afterOutside = fieldText(); }),
      act([] { clickControl(primaryButtonId); }),
  });
  auto result = nativeForm(owner.handle(), {.title = "Staff member",
                                            .submitLabel = "Save",
                                            .fields = {{.Key = "role",
                                                        .Label = "Role",
                                                        .Value = "Staff",
                                                        .Choices = {"Staff", "Sales", "Admin"}}}});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  // Down was pressed before Escape, so this shows that moving in the list doesn't touch the field
  // until a choice is made.
  EXPECT_EQ(afterEscape, "Admin");
  EXPECT_EQ(afterOutside, "Admin");
  // The wheel arrives as a button press, and it must not count as a click that chooses a row or
  // closes the popup.
  EXPECT_TRUE(stillOpenAfterWheel);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.values, (nativeValues{{"role", "Admin"}}));
}

// Throws from two places: out of a GTK signal handler, and out of a submit that runs on the window
// thread. Both must end as the same text on the form, which stays usable enough for Escape to
// close it.
TEST_P(NativeFormWindow, ExceptionsInHandlersShowOnTheErrorLine) {
  testOwnerWindow owner;
  nativeFormModel* model = nullptr;
  int submits = 0;
  formScript script({
      formOpen(),
      focusIs(100),
      act([&] {
        model = openForm()->model;
        // Replaces the model's own way of opening the choice, so that Enter on the field throws in
        // the middle of a key handler. The problem text is cleared afterwards, or the second wait
        // would be met by the first failure.
        model->openChoice = [](std::size_t) { throw std::runtime_error("choice failed"); };
      }),
      // A signal handler of the form's window (Enter opens the choice).
      act([] { pressKey("Return"); }),
      waitFor([&] { return model->problem == nativeRequestFailedText; }),
      act([&] { model->problem.clear(); }),
      // A synchronous submit on the window thread.
      act([] { clickControl(primaryButtonId); }),
      waitFor([&] { return submits == 1 && model->problem == nativeRequestFailedText; }),
      act([] { pressKey("Escape"); }),
  });
  auto result = nativeForm(
      owner.handle(),
      {.title = "Staff member",
       .submitLabel = "Save",
       .fields = {{.Key = "role", .Label = "Role", .Value = "Staff", .Choices = {"Staff", "Sales"}},
                  {.Key = "name", .Label = "Name"}},
       .submit = [&](const nativeValues&) -> std::string {
         // Counted before the throw, so the script can tell that the text came from this submit
         // and that it ran once.
         ++submits;
         throw std::runtime_error("engine request failed");
       }});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_FALSE(result.accepted);
}

// Moves the sign-in owner, has its forms placed again, then cancels them from code and not by a
// key or button.
TEST_P(NativeFormWindow, SignInOwnerCancelsAndMovesItsForms) {
  testOwnerWindow owner;
  forms.signInOwner = owner.handle();
  frameRect before;
  frameRect after;
  formScript script({
      formOpen(),
      act([&] {
        before = openForm()->view->windowRect();
        gtk_window_move(GTK_WINDOW(owner.widget()), 200, 100);
      }),
      settle(),
      act([&] {
        // The new position is read between placing and cancelling, since after the cancel there
        // may be no view left to ask.
        positionNativeForms(forms, owner.handle());
        after = openForm()->view->windowRect();
        cancelNativeForms(owner.handle());
      }),
  });
  auto result = nativeSignInForm(owner.handle(), {.title = "Sign in",
                                                  .submitLabel = "Sign in",
                                                  .fields = {{.Key = "password", .Secret = true}},
                                                  .host = &forms});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_FALSE(result.accepted);
  // The form has to shift by as much as its owner. A move to 200, 100 that takes 100 and 50 off
  // fits an owner that stood at 300, 150.
  EXPECT_EQ(after.Left, before.Left - 100);
  EXPECT_EQ(after.Top, before.Top - 50);
}

// Whether the window tells the window manager it is modal (_NET_WM_STATE_MODAL).
bool modalForWindowManager(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  // Asks for up to 64 units of 32 bits, which is 64 atoms. A window without the property still
  // gives Success, with no data, so both are tested.
  if (XGetWindowProperty(display, GDK_WINDOW_XID(surface),
                         XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands out 32-bit items as an array of longs, 8 bytes each on 64-bit Linux. Atom has
    // that same size, so the cast steps correctly, where a 32-bit integer type would not.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == modal;
  }
  // Xlib allocated the buffer, so it has to be released with XFree.
  if (data != nullptr) XFree(data);
  return found;
}

// Sends the window manager's close request to the owner twice, under its form and after it. The
// first must be ignored, and the second must reach the close prompt, which proves that the request
// itself works.
TEST_P(NativeFormWindow, OwnerRefusesWindowManagerCloseUnderItsForm) {
  testOwnerWindow owner;
  installAppFrame(owner.handle());
  int prompts = 0;
  appClose().appCloseHandler = [](windowHandle, const std::string&) {};
  // Counts the prompts and answers no, so the owner stays open for the rest of the test.
  appFrame().confirmAppClose = [&](windowHandle) {
    ++prompts;
    return false;
  };
  bool modal = false;
  bool transient = false;
  formScript script({
      formOpen(),
      act([&] {
        GtkWidget* form = GTK_WIDGET(openForm()->view->handle());
        // Checked while the form is open, because its window is gone when nativeForm returns.
        modal = modalForWindowManager(form);
        transient = gtk_window_get_transient_for(GTK_WINDOW(form)) == GTK_WINDOW(owner.widget());
        sendWindowManagerClose(owner.widget());
      }),
      settle(10),
      act([] { pressKey("Escape"); }),
  });
  auto result =
      nativeForm(owner.handle(),
                 {.title = "Staff member", .submitLabel = "Save", .fields = {{.Key = "name"}}});
  EXPECT_TRUE(script.finished()) << "stopped at step " << script.reached();
  EXPECT_FALSE(result.accepted);
  EXPECT_TRUE(modal);
  EXPECT_TRUE(transient);
  EXPECT_EQ(prompts, 0);
  // With the form gone the same request reaches the close flow.
  sendWindowManagerClose(owner.widget());
  // The request is delivered through the event loop, which no form is running any more, so the
  // test turns it itself until the prompt was counted or the time is up.
  EXPECT_TRUE(runUntil([&] { return prompts == 1; }, 5));
  // Both are global, and the prompt handler refers to a local of this test. Left in place, it
  // would dangle and leak into later tests.
  appClose() = {};
  appFrame() = {};
}

// The names turn the parameter into a readable suffix, Light for false and Dark for true. They
// have to differ, as GoogleTest refuses duplicate names.
INSTANTIATE_TEST_SUITE_P(Appearance, NativeFormWindow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace talvek
