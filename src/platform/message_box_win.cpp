/*
 * Shows an error in a system message box, which blocks until it is closed.
 */
#include <windows.h>

#include "base/utf16.h"
#include "platform/message_box.h"

namespace talvek::platform {

void showErrorMessage(const std::string& title, const std::string& text) {
  std::u16string wideTitle = nativeUTF16(title);
  std::u16string wideText = nativeUTF16(text);
  MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wideText.c_str()),
              reinterpret_cast<const wchar_t*>(wideTitle.c_str()), MB_OK | MB_ICONERROR);
}

// Has to run before the process creates its first window.
void declareDpiAware() { SetProcessDPIAware(); }

}  // namespace talvek::platform
