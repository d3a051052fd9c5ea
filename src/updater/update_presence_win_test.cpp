/*
 * Checks on Windows that the holder of a second presence can restore the first application's
 * minimized window, which the test plays with a window of its own.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/update_presence.h"

namespace talvek {
namespace {

// A second application finds the first one's window by its title and brings it forward.
TEST(UpdatePresenceWinTest, FocusRestoresTheApplicationWindow) {
  platform::testFolder folder;
  platform::scopedVariable cache{"LOCALAPPDATA", platform::utf8FromPath(folder.path())};
  auto first = updatePresence(folder.path(), "");
  ASSERT_TRUE(first) << first.error().text;
  auto second = updatePresence(folder.path(), "");
  ASSERT_TRUE(second) << second.error().text;
  ASSERT_TRUE(second->existed());

  // STATIC is a window class the system provides, so nothing has to be registered; the title is
  // what the search goes by.
  HWND window = CreateWindowExW(0, L"STATIC", L"TALVEK POS", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWMINIMIZED);
  // Without this check the last expectation could pass on a window that was never minimized.
  ASSERT_TRUE(IsIconic(window));
  updateFocusExisting(*second);
  EXPECT_FALSE(IsIconic(window));
  DestroyWindow(window);
}

}  // namespace
}  // namespace talvek
