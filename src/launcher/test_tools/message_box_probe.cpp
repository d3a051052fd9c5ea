// Test helper for the Windows integration tests: waits for a launcher message box, prints
// its text, optionally tries to read, write and delete a file while the box is up (the
// launcher holds its package then), and dismisses the box.
//   message_box_probe TITLE [FILE]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

BOOL CALLBACK printStatic(HWND child, LPARAM) {
  wchar_t kind[64];
  GetClassNameW(child, kind, 64);
  if (lstrcmpiW(kind, L"Static") == 0) {
    wchar_t text[4096];
    int n = GetWindowTextW(child, text, 4096);
    // One line per control: line breaks inside the text are written as \n.
    std::string line;
    for (char c : utf8(std::wstring(text, n))) {
      if (c == '\r') continue;
      if (c == '\n')
        line += "\\n";
      else
        line += c;
    }
    if (n > 0) std::printf("text: %s\n", line.c_str());
  }
  return TRUE;
}

void tryFile(const wchar_t* path) {
  HANDLE reader = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  std::printf("read: %s\n", reader != INVALID_HANDLE_VALUE ? "allowed" : "refused");
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  HANDLE writer = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  std::printf("write: %s\n", writer != INVALID_HANDLE_VALUE ? "allowed" : "refused");
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  std::printf("delete: %s\n", DeleteFileW(path) ? "allowed" : "refused");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HWND box = nullptr;
  for (int waited = 0; waited < 60000 && box == nullptr; waited += 100) {
    box = FindWindowW(L"#32770", argv[1]);
    if (box == nullptr) Sleep(100);
  }
  if (box == nullptr) {
    std::printf("no message box\n");
    return 1;
  }
  EnumChildWindows(box, printStatic, 0);
  if (argc > 2) tryFile(argv[2]);
  std::fflush(stdout);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return 0;
}
