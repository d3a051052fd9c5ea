#pragma once

// Helpers for the tests that open real Win32 windows (header only, not in the library).

#include <windows.h>

#include <functional>
#include <string>

#include "platform/environment.h"

namespace talvek {

inline bool runningOnWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Why windows cannot be opened here, or nothing: Wine shows windows on the X display.
inline const char* noDisplayReason() {
  if (runningOnWine() && !platform::environmentVariable("DISPLAY")) {
    return "no display for Wine (DISPLAY is not set)";
  }
  return nullptr;
}

// A top-level window of a class of the test's own that leaves every message to
// DefWindowProcW, standing in for the application window.
inline HWND openTestWindow(const wchar_t* className, DWORD style, int x, int y, int width,
                           int height) {
  WNDCLASSEXW registration{};
  registration.cbSize = sizeof registration;
  registration.lpfnWndProc = DefWindowProcW;
  registration.hInstance = GetModuleHandleW(nullptr);
  registration.lpszClassName = className;
  RegisterClassExW(&registration);
  return CreateWindowExW(0, className, L"TALVEK POS", style, x, y, width, height, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Dispatches the messages already waiting.
inline void pumpWaiting() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Dispatches this thread's messages until `done` holds; the limit only keeps a broken
// case from hanging the run.
inline bool pumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    pumpWaiting();
    if (!done()) Sleep(5);
  }
  return done();
}

// Attaches the calling thread, which must not have opened a window yet, to a desktop of
// this test program's own: the windows it opens take neither the foreground nor the
// keyboard focus from the windows of test programs running beside this one. Every
// thread that looks for those windows attaches too.
inline bool attachTestDesktop() {
  static const std::wstring name = L"TALVEKWindowTests" + std::to_wstring(GetCurrentProcessId());
  // Kept open for the process: the desktop lasts while a handle to it is open.
  static HDESK desktop = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  // A handle of the thread's own: Wine closes a thread's desktop handle when it ends.
  HDESK own = desktop != nullptr ? OpenDesktopW(name.c_str(), 0, FALSE, GENERIC_ALL) : nullptr;
  return own != nullptr && SetThreadDesktop(own);
}

}  // namespace talvek
