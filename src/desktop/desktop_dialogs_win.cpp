/*
 * Shows the Windows common dialogs for saving a file and choosing a logo. Both calls look up their
 * comdlg32 functions first, then lay a dialog record over a name buffer that carries the start
 * name in and the chosen path out. The call blocks until the dialog closes, after which the buffer
 * is read back as a path.
 */
#include <windows.h>
// after windows.h
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "desktop/desktop_dialogs.h"
#include "desktop/logo_file.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

#ifndef _WIN64
// Pins the 32-bit record layout, since lStructSize passes this size to the system.
static_assert(sizeof(OPENFILENAMEW) == 88);
#endif

platform::systemDLL comdlg32("comdlg32.dll");

// A file-name buffer of utf16StringLimit units holding text (which fits) and zeros.
std::vector<wchar_t> nameBuffer(std::string_view text) {
  // The copy below has no bounds check, so text must stay under utf16StringLimit units; the
  // remaining zeros then terminate it. saveDialogStartName cuts names to fit.
  std::u16string units = nativeUTF16(text);
  std::vector<wchar_t> buffer(utf16StringLimit, L'\0');
  std::copy(units.begin(), units.end(), buffer.begin());
  return buffer;
}

// The dialog record over the name buffer, which must outlive it.
OPENFILENAMEW dialogRecord(windowHandle owner, const wchar_t* filter, const wchar_t* title,
                           DWORD flags, std::vector<wchar_t>& name) {
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFilter = filter;
  // Filter pairs count from 1, so this selects the first.
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  // Counted in characters including the NUL, not in bytes.
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrTitle = title;
  dialog.Flags = flags;
  return dialog;
}

// Reads up to the first NUL and drops the rest of the buffer.
std::filesystem::path bufferPath(const std::vector<wchar_t>& buffer) {
  return std::filesystem::path(std::wstring(buffer.data()));
}

}  // namespace

result<std::filesystem::path> saveDialog(windowHandle owner, std::string_view suggestedName) {
  auto getSaveFileName = comdlg32.function<decltype(GetSaveFileNameW)>("GetSaveFileNameW");
  if (getSaveFileName == nullptr) return fail("The save dialog is not available.");
  std::vector<wchar_t> name = nameBuffer(saveDialogStartName(suggestedName));
  // The filter is a list of label and pattern pairs ended by two NULs: the written \0 and the
  // literal's own terminator.
  OPENFILENAMEW dialog = dialogRecord(owner, L"TALVEK POS files\0*.*\0", L"Save TALVEK POS file",
                                      OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER, name);
  // A cancelled dialog gives a successful result with an empty path, so callers must test the path
  // too.
  if (!getSaveFileName(&dialog)) return std::filesystem::path();
  return bufferPath(name);
}

result<jsonValue> logoDialog(windowHandle owner) {
  auto getOpenFileName = comdlg32.function<decltype(GetOpenFileNameW)>("GetOpenFileNameW");
  auto extendedError = comdlg32.function<decltype(CommDlgExtendedError)>("CommDlgExtendedError");
  // Both functions are required before anything opens, because without the error code a cancel
  // could not be told from a failure.
  if (getOpenFileName == nullptr || extendedError == nullptr)
    return fail("The logo chooser is not available.");
  std::vector<wchar_t> name = nameBuffer({});
  OPENFILENAMEW dialog =
      dialogRecord(owner, L"Logo images\0*.png;*.jpg;*.jpeg;*.webp\0", L"Choose store logo",
                   OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, name);
  if (!getOpenFileName(&dialog)) {
    // The dialog call returns zero for a cancel as well as for a failure; code 0 means the user
    // cancelled. It is asked for at once, before another common dialog call can replace it.
    if (DWORD code = extendedError(); code != 0)
      return fail("Logo chooser failed (" + std::to_string(code) + ").");
    return jsonValue{{"cancelled", true}};
  }
  return readLogoFile(bufferPath(name));
}

}  // namespace talvek
