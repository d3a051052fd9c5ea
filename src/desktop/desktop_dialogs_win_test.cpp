/*
 * Runs saveDialog and logoDialog against real system dialogs. Each test body runs on a desktop
 * thread that owns the owner window and blocks inside the dialog call, while a second thread finds
 * the dialog by its title and answers it with window messages. The driver must therefore be
 * started before the dialog call. Files live in a random temporary folder that is removed
 * afterwards.
 */
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <dlgs.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "app_window/gui_win_fixture.h"
#include "base/base64.h"
#include "desktop/desktop_dialogs.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

std::wstring windowText(HWND window) {
  // The extra unit makes room for the NUL that GetWindowTextW writes; resizing to the returned
  // count drops it again.
  std::wstring text(GetWindowTextLengthW(window) + 1, L'\0');
  text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
  return text;
}

// The first visible dialog box window of this process that satisfies `match`, waited
// for up to about 20 seconds; nullptr when none came.
HWND waitForDialog(const std::function<bool(HWND)>& match) {
  // The EnumWindows callback is a plain function pointer and cannot capture, so the predicate and
  // the result travel through its LPARAM.
  struct search {
    const std::function<bool(HWND)>* match;
    HWND found = nullptr;
  } s{&match};
  // 400 rounds with a 50 ms sleep give the 20 seconds.
  for (int i = 0; i < 400 && s.found == nullptr; ++i) {
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<search*>(data);
          wchar_t className[16] = {};
          GetClassNameW(window, className, 16);
          DWORD process = 0;
          GetWindowThreadProcessId(window, &process);
          // #32770 is the system's window class for dialog boxes. The process check keeps dialogs
          // of other programs out.
          if (process == GetCurrentProcessId() && std::wstring(className) == L"#32770" &&
              IsWindowVisible(window) && (*s->match)(window)) {
            // Returning FALSE ends the enumeration, so the first match is kept.
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    if (s.found == nullptr) Sleep(50);
  }
  return s.found;
}

HWND waitForTitle(const std::wstring& title) {
  return waitForDialog([&](HWND window) { return windowText(window) == title; });
}

// Types a file name into the dialog's name box and presses its OK button, as a person
// would (the name box is cmb13 on Windows, edt1 on Wine).
void chooseName(HWND dialog, const std::filesystem::path& name) {
  HWND box = GetDlgItem(dialog, cmb13);
  if (box == nullptr) box = GetDlgItem(dialog, edt1);
  ASSERT_NE(box, nullptr);
  // Sent, not posted, so the text is in the box before the OK click is queued.
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  // Posted, because handling OK may open a further question and a sent message would hold this
  // thread until that was answered.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

void cancel(HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
}

// The system's common dialogs in real windows, driven from a helper thread.
class DesktopDialogsWin : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves out the test body but still runs TearDown, which is why TearDown
    // checks for an empty folder.
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    folder = std::filesystem::temp_directory_path() /
             ("talvek-dialogs-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }

  // Runs body on a thread attached to the test desktop, with an owner window open.
  void onDesktop(const std::function<void()>& body) {
    // The thread is joined before onDesktop returns, so capturing body by reference holds. A
    // failed ASSERT leaves just the lambda it stands in.
    std::thread([&] {
      ASSERT_TRUE(attachTestDesktop()) << "no desktop of our own (error " << GetLastError() << ")";
      // STATIC is a built-in window class, so no class has to be registered.
      owner = CreateWindowExW(0, L"STATIC", L"TALVEK POS dialog owner", WS_OVERLAPPEDWINDOW, 0, 0,
                              400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      ASSERT_NE(owner, nullptr);
      ShowWindow(owner, SW_SHOW);
      body();
      // A body that stops early at an ASSERT may leave the driver running. It is joined before the
      // owner window goes away, since its steps may still use it.
      if (driver.joinable()) driver.join();
      DestroyWindow(owner);
    }).join();
  }

  // Runs steps on a thread of their own on the test desktop, where they find the dialogs.
  void drive(std::function<void()> steps) {
    // Assigning to a thread that is still joinable would terminate the process, so an earlier
    // driver is waited for first.
    if (driver.joinable()) driver.join();
    driver = std::thread([steps = std::move(steps)] {
      ASSERT_TRUE(attachTestDesktop());
      steps();
    });
  }

  std::filesystem::path folder;
  // Set before body starts a driver, so the driver can read it without a lock.
  HWND owner = nullptr;
  std::thread driver;
};

TEST_F(DesktopDialogsWin, SaveStartsWithTheLastElementAndAsksBeforeReplacing) {
  onDesktop([&] {
    write("taken.csv", "old");
    // Filled in by the driver thread; they may be read here once driver.join() has returned.
    std::wstring startName, question;
    bool owned = false;
    drive([&] {
      HWND dialog = waitForTitle(L"Save TALVEK POS file");
      ASSERT_NE(dialog, nullptr) << "no save dialog";
      owned = GetWindow(dialog, GW_OWNER) == owner;
      HWND box = GetDlgItem(dialog, cmb13) ? GetDlgItem(dialog, cmb13) : GetDlgItem(dialog, edt1);
      startName = windowText(box);
      chooseName(dialog, folder / "taken.csv");
      // The question is recognised as a visible dialog box other than the save dialog itself, so
      // its title does not matter.
      HWND asked = waitForDialog([&](HWND window) { return window != dialog; });
      ASSERT_NE(asked, nullptr) << "no overwrite question";
      // Collects the text of all child windows, one per line, so the check does not depend on
      // which control shows the message.
      EnumChildWindows(
          asked,
          [](HWND child, LPARAM text) -> BOOL {
            *reinterpret_cast<std::wstring*>(text) += windowText(child) + L"\n";
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&question));
      PostMessageW(asked, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    });
    auto chosen = saveDialog(owner, "C:\\temp\\report.csv");
    driver.join();

    ASSERT_TRUE(chosen) << chosen.error().text;
    // Compares the files themselves, because the dialog may spell the same path differently.
    EXPECT_TRUE(std::filesystem::equivalent(*chosen, folder / "taken.csv")) << chosen->string();
    EXPECT_EQ(startName, L"report.csv");
    EXPECT_TRUE(owned);
    EXPECT_NE(question.find(L"already exists"), std::wstring::npos) << platform::utf8Text(question);
  });
}

TEST_F(DesktopDialogsWin, SaveOfANewNameAndCancel) {
  onDesktop([&] {
    drive([&] {
      HWND dialog = waitForTitle(L"Save TALVEK POS file");
      ASSERT_NE(dialog, nullptr);
      chooseName(dialog, folder / "new export.csv");
    });
    auto chosen = saveDialog(owner, "ignored.csv");
    ASSERT_TRUE(chosen) << chosen.error().text;
    EXPECT_EQ(chosen->filename(), L"new export.csv");
    // The dialog returns a name without creating the file, so the existing parent folder is
    // compared instead.
    EXPECT_TRUE(std::filesystem::equivalent(chosen->parent_path(), folder));

    drive([&] {
      HWND dialog = waitForTitle(L"Save TALVEK POS file");
      ASSERT_NE(dialog, nullptr);
      cancel(dialog);
    });
    auto cancelled = saveDialog(owner, "report.csv");
    ASSERT_TRUE(cancelled) << cancelled.error().text;
    EXPECT_TRUE(cancelled->empty());
  });
}

TEST_F(DesktopDialogsWin, LogoChooserReadsTheChosenPictureOrRefusesIt) {
  onDesktop([&] {
    write("Shop.PNG", "png bytes");
    write("logo.gif", "gif bytes");
    auto choose = [&](const char* name) {
      // name is captured by value because choose returns while the driver is still running.
      drive([this, name] {
        HWND dialog = waitForTitle(L"Choose store logo");
        ASSERT_NE(dialog, nullptr);
        chooseName(dialog, folder / name);
      });
    };
    choose("Shop.PNG");
    auto logo = logoDialog(owner);
    ASSERT_TRUE(logo) << logo.error().text;
    EXPECT_EQ(*logo, jsonValue({{"name", "Shop.PNG"},
                                {"uri", "data:image/png;base64," + base64StdEncode("png bytes")}}));

    // The filter limits what the dialog lists, not what can be typed. The gif exists and passes
    // the dialog, so the refusal comes from logoDialog's reading of the file.
    choose("logo.gif");
    auto refused = logoDialog(owner);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "Choose PNG, JPG or WebP.");

    drive([&] {
      HWND dialog = waitForTitle(L"Choose store logo");
      ASSERT_NE(dialog, nullptr);
      cancel(dialog);
    });
    auto cancelled = logoDialog(owner);
    ASSERT_TRUE(cancelled) << cancelled.error().text;
    EXPECT_EQ(*cancelled, jsonValue({{"cancelled", true}}));
  });
}

}  // namespace
}  // namespace talvek
