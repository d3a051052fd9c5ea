#pragma once

// Test support for the native windows under Win32 (header only, not in the library):
// pictures of real windows, read back and kept as PNG files.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_window/gui_win_fixture.h"
#include "native/gdi_canvas_win.h"
#include "native/native_appearance.h"
#include "native/native_canvas.h"
#include "native/native_form.h"
#include "native/native_form_registry.h"
#include "platform/environment.h"
#include "platform/path_text.h"

namespace talvek {

// A window's picture: top-down rows of 0x00RRGGBB words.
struct windowPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> words;

  nativeColor pixel(std::int32_t x, std::int32_t y) const {
    std::uint32_t word = words[static_cast<std::size_t>(y) * width + x];
    return rgbColor((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
  }
};

// What the screen shows in rect now, copied into a memory bitmap.
inline windowPicture captureScreen(const RECT& rect) {
  windowPicture picture{rect.right - rect.left, rect.bottom - rect.top, {}};
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = topDownBitmap(picture.width, picture.height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY);
  GdiFlush();
  picture.words.resize(static_cast<std::size_t>(picture.width) * picture.height);
  std::memcpy(picture.words.data(), bits, picture.words.size() * 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

// The window as it is on the screen now (children, shadow-less edges and whatever shows
// through its cut corners included).
inline windowPicture captureWindow(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  UpdateWindow(window);
  return captureScreen(rect);
}

// The window's client area as it is on the screen now.
inline windowPicture captureClient(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  UpdateWindow(window);
  return captureScreen(rect);
}

// build/screenshots/windows beside the preset's build folder.
inline std::filesystem::path windowsScreenshotFolder() {
  auto build = platform::environmentVariable("TALVEK_BINARY_DIR");
  auto base =
      build ? platform::pathFromUTF8(*build).parent_path() : std::filesystem::temp_directory_path();
  auto folder = base / "screenshots" / "windows";
  std::filesystem::create_directories(folder);
  return folder;
}

// Writes the picture as an opaque PNG through WIC; says whether it was written.
inline bool savePicturePNG(const windowPicture& picture, const std::filesystem::path& file) {
  using Microsoft::WRL::ComPtr;
  HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  bool written = false;
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    UINT stride = static_cast<UINT>(picture.width) * 4;
    written = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_PPV_ARGS(&factory))) &&
              SUCCEEDED(factory->CreateStream(&stream)) &&
              SUCCEEDED(stream->InitializeFromFilename(file.wstring().c_str(), GENERIC_WRITE)) &&
              SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
              SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
              SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
              SUCCEEDED(frame->Initialize(nullptr)) &&
              SUCCEEDED(frame->SetSize(picture.width, picture.height)) &&
              SUCCEEDED(frame->SetPixelFormat(&format)) &&
              IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) &&
              SUCCEEDED(frame->WritePixels(
                  picture.height, stride, stride * picture.height,
                  reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(picture.words.data())))) &&
              SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  }
  if (SUCCEEDED(joined)) CoUninitialize();
  return written;
}

// Steps run on the window thread while a native window's nested loop waits: a thread
// timer runs the first step until it answers true, then the next. A script that does not
// finish within the limit fails, and onStuck ends the windows so the test goes on.
class windowScript {
 public:
  using step = std::function<bool()>;

  explicit windowScript(std::function<void()> onStuck) : onStuck_(std::move(onStuck)) {
    current() = this;
    timer_ = SetTimer(nullptr, 0, 20, tick);
  }
  ~windowScript() {
    KillTimer(nullptr, timer_);
    current() = nullptr;
  }
  windowScript(const windowScript&) = delete;
  windowScript& operator=(const windowScript&) = delete;

  windowScript& then(step next) {
    steps_.push_back(std::move(next));
    idleTicks_ = 0;
    return *this;
  }
  // A step that runs once.
  windowScript& run(std::function<void()> action) {
    return then([action = std::move(action)] {
      action();
      return true;
    });
  }
  bool finished() const { return steps_.empty(); }

 private:
  static windowScript*& current() {
    static windowScript* script = nullptr;
    return script;
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    windowScript* script = current();
    if (script == nullptr || script->running_) return;
    if (script->steps_.empty()) {
      // Only a window's loop ticks the script: one still runs after the last step.
      if (++script->idleTicks_ == 500) {
        ADD_FAILURE() << "a window stayed open after the last step of its script";
        script->onStuck_();
      }
      return;
    }
    script->running_ = true;
    if (script->steps_.front()()) {
      script->steps_.pop_front();
      script->ticks_ = 0;
    } else if (++script->ticks_ > 500) {
      ADD_FAILURE() << "a window script step did not finish; " << script->steps_.size()
                    << " steps left";
      script->steps_.clear();
      script->onStuck_();
    }
    script->running_ = false;
  }

  std::deque<step> steps_;
  std::function<void()> onStuck_;
  UINT_PTR timer_ = 0;
  int ticks_ = 0;
  int idleTicks_ = 0;
  bool running_ = false;
};

// Runs body on a thread of its own attached to a desktop of this process's own, so that
// the windows of tests running beside this one in other processes can take neither the
// foreground nor the keyboard focus from the windows body opens.
inline void onOwnDesktop(const std::function<void()>& body) {
  static const std::wstring name = L"TALVEKTests" + std::to_wstring(GetCurrentProcessId());
  std::thread([&] {
    // A handle of the thread's own: Wine closes a thread's desktop handle when it ends. The
    // desktop is made again when it is gone: Wine takes the name of a desktop away a second
    // after its last thread left it, whatever handles stay open.
    HDESK own = CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    EXPECT_TRUE(own != nullptr && SetThreadDesktop(own))
        << "no desktop of our own (error " << GetLastError() << ")";
    body();
  }).join();
}

// Keyboard input as the system queues it for the window with the focus.
inline void postKey(WPARAM key) {
  HWND focus = GetFocus();
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

inline void postText(std::wstring_view text) {
  for (wchar_t c : text) PostMessageW(GetFocus(), WM_CHAR, c, 1);
}

// A left click at (x, y) of the window's client area.
inline void postClick(HWND window, int x, int y) {
  LPARAM at = MAKELPARAM(x, y);
  PostMessageW(window, WM_MOUSEMOVE, 0, at);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(window, WM_LBUTTONUP, 0, at);
}

inline std::wstring controlText(HWND control) {
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 256);
  return text;
}

// A native window once it has faded in and stopped sliding, else null.
inline HWND settledWindow(windowHandle window) {
  HWND h = static_cast<HWND>(window);
  BYTE alpha = 0;
  bool opaque = GetLayeredWindowAttributes(h, nullptr, &alpha, nullptr) && alpha == 255;
  return IsWindowVisible(h) && opaque && !nativeOffsets().contains(window) ? h : nullptr;
}

// The open form once it has settled, else null.
inline HWND settledForm() {
  return nativeDialogs().empty() ? nullptr : settledWindow(nativeDialogs().begin()->first);
}

// Runs body on a desktop of the test's own with an owner window (`owner`, 900 wide and
// `height` tall) open, and with a script that body fills before it opens its forms; forms
// still open when the script is stuck are cancelled. The appearance starts and ends as it
// is at start-up.
inline void withFormOwner(const wchar_t* className, int height, HWND& owner,
                          const std::function<void(windowScript&)>& body) {
  onOwnDesktop([&] {
    owner = openTestWindow(className, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 60, 900, height);
    ASSERT_NE(owner, nullptr);
    nativeAppearance() = {};
    // Out of the way: a popup that opens under the pointer highlights the row there.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    pumpWaiting();
    {
      windowScript script([&owner] { cancelNativeForms(owner); });
      body(script);
      EXPECT_TRUE(script.finished());
    }
    nativeAppearance() = {};
    DestroyWindow(owner);
    pumpWaiting();
  });
}

}  // namespace talvek
