/*
 * Runs the shell's folder browser and turns its outcome into a folderChoice. The COM and shell
 * functions are looked up by name at run time, and browse answers cancelled when one it needs is
 * not found. The constructor enters a COM apartment of the calling thread and the destructor
 * leaves it, so both must run on the same thread.
 */
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shlobj.h>

#include "platform/folder_chooser.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

systemDLL ole32("ole32.dll");
systemDLL shell32("shell32.dll");

}  // namespace

folderBrowser::folderBrowser() {
  auto initialize = ole32.function<decltype(CoInitializeEx)>("CoInitializeEx");
  // S_FALSE, for a thread already in such an apartment, counts as success and needs its own
  // CoUninitialize too.
  ready_ = initialize != nullptr && SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED));
}

folderBrowser::~folderBrowser() {
  auto uninitialize = ole32.function<decltype(CoUninitialize)>("CoUninitialize");
  if (ready_ && uninitialize != nullptr) uninitialize();
}

folderChoice folderBrowser::browse(const std::string& instruction) {
  auto browseForFolder = shell32.function<decltype(SHBrowseForFolderW)>("SHBrowseForFolderW");
  auto pathFromList = shell32.function<decltype(SHGetPathFromIDListW)>("SHGetPathFromIDListW");
  auto freeMemory = ole32.function<decltype(CoTaskMemFree)>("CoTaskMemFree");
  if (browseForFolder == nullptr || pathFromList == nullptr || freeMemory == nullptr) return {};

  // Kept in a variable because info holds only a pointer to the text while the browser is open.
  std::wstring title = wideText(instruction);
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.pszDisplayName = displayName;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
  LPITEMIDLIST item = browseForFolder(&info);
  if (item == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  BOOL converted = pathFromList(item, path);
  // The caller owns the item list, so it is freed before the test and thus also when the
  // conversion failed.
  freeMemory(item);
  if (!converted) return {folderChoice::kind::unusable, {}};
  return {folderChoice::kind::chosen, std::filesystem::path(path)};
}

}  // namespace talvek::platform
