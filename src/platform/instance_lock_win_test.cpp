/*
 * Minimises a real window and checks that a focus request by title restores it.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "platform/instance_lock.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

TEST(InstanceLockWindows, FocusRestoresTheMinimisedWindowWithTheTitle) {
  // The random number keeps the search from finding a window of another test run.
  std::string title = "TALVEK focus test " + std::to_string(std::random_device()());
  std::wstring wideTitle = wideText(title);
  // STATIC is a class the system predefines, so none has to be registered.
  HWND window = CreateWindowExW(0, L"STATIC", wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(window));

  // No lock with this name is taken, as the title alone decides.
  focusLockHolder("Local\\TALVEK_POS_unused", title);
  EXPECT_FALSE(IsIconic(window));
  DestroyWindow(window);
}

}  // namespace
}  // namespace talvek::platform
