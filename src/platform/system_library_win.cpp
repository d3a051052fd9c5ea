/*
 * Loads a DLL by its full path in the Windows system directory on the first address request, then
 * looks exports up in it. The directory is found once per process and the module once per object,
 * so a failed load is remembered and not tried again.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

std::filesystem::path resolveSystemDirectory() {
  constexpr UINT size = 32768;
  std::wstring buffer(size, L'\0');
  UINT n = GetSystemDirectoryW(buffer.data(), size);
  // On success n leaves out the terminating zero; size or more means the buffer was too small.
  if (n == 0 || n >= size) {
    std::fputs("Windows system directory could not be resolved\n", stderr);
    std::fflush(stderr);
    std::_Exit(1);
  }
  buffer.resize(n);
  return std::filesystem::path(buffer);
}

}  // namespace

const std::filesystem::path& windowsSystemDirectory() {
  static const std::filesystem::path folder = resolveSystemDirectory();
  return folder;
}

void* systemDLL::address(const char* name) {
  std::call_once(loaded_, [this] {
    auto path = windowsSystemDirectory() / wideText(fileName_);
    // Its own dependencies are then looked up in the system folder first as well.
    module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  });
  if (module_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

}  // namespace talvek::platform
