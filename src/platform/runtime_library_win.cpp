/*
 * Loads a DLL by path and adds folders to the process's DLL search, each held by an object whose
 * deleter undoes it. The two directory functions are looked up in kernel32.dll at run time, so the
 * program doesn't need them to start and addLibrarySearchFolder can answer with a message where
 * they are absent.
 */
#include <windows.h>

#include "platform/os_error.h"
#include "platform/runtime_library.h"

namespace talvek::platform {
namespace {

// A library's own dependencies are searched beside it and in the system folder only.
constexpr DWORD besideAndSystem = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// Both arrived with the same system update, which older Windows 7 systems lack.
template <class F>
F* kernelFunction(const char* name) {
  // kernel32.dll is present in every Win32 process, so this handle is borrowed and must not be
  // freed.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

void runtimeLibrary::release::operator()(void* library) const {
  FreeLibrary(static_cast<HMODULE>(library));
}

void* runtimeLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library_.get()), name));
}

result<runtimeLibrary> loadRuntimeLibrary(const std::filesystem::path& path) {
  runtimeLibrary loaded;
  // The flag for searching beside the library needs a fully qualified path; with a relative one
  // the load fails.
  loaded.library_.reset(LoadLibraryExW(path.c_str(), nullptr, besideAndSystem));
  if (!loaded.library_) return fail(lastOSError());
  return loaded;
}

void librarySearchFolder::release::operator()(void* cookie) const {
  if (auto remove = kernelFunction<decltype(RemoveDllDirectory)>("RemoveDllDirectory")) {
    remove(cookie);
  }
}

result<librarySearchFolder> addLibrarySearchFolder(const std::filesystem::path& folder) {
  auto add = kernelFunction<decltype(AddDllDirectory)>("AddDllDirectory");
  auto remove = kernelFunction<decltype(RemoveDllDirectory)>("RemoveDllDirectory");
  // Both are required before anything is added, so the deleter can later remove what was added.
  if (!add || !remove)
    return fail(
        "Windows 7 SP1 requires Microsoft update KB2533623 or KB3063858 before TALVEK POS can "
        "start.");
  librarySearchFolder added;
  added.cookie_.reset(add(folder.c_str()));
  if (!added.cookie_) return fail(wrap("Could not configure engine libraries", lastOSError()));
  return added;
}

}  // namespace talvek::platform
