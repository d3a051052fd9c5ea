#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/embedded_engine.h"
#include "engine/python_runtime.h"
#include "platform/os_error.h"

namespace talvek {
namespace {

constexpr const char* runtimeLibrary = "python315.dll";
constexpr const char* stdlibArchive = "python315.zip";
// Loaded before the interpreter starts, in this order; the last one is optional.
constexpr const char* preloadedLibraries[] = {"libcrypto-3.dll", "libffi-8.dll", "libssl-3.dll",
                                              "sqlite3.dll", "zlib1.dll"};
constexpr const char* optionalLibrary = "zlib1.dll";

// A library's own dependencies are searched beside it and in the system folder only.
constexpr DWORD besideAndSystem = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

struct libraryRelease {
  void operator()(HMODULE library) const { FreeLibrary(library); }
};
using ownedLibrary = std::unique_ptr<std::remove_pointer_t<HMODULE>, libraryRelease>;

// Libraries released last loaded first.
class libraryStack {
 public:
  libraryStack() = default;
  libraryStack(const libraryStack&) = delete;
  libraryStack& operator=(const libraryStack&) = delete;
  ~libraryStack() {
    while (!loaded_.empty()) loaded_.pop_back();
  }
  void push(ownedLibrary library) { loaded_.push_back(std::move(library)); }

 private:
  std::vector<ownedLibrary> loaded_;
};

result<ownedLibrary> loadByFullPath(const std::filesystem::path& path) {
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, besideAndSystem);
  if (!library) return fail(platform::lastOSError());
  return ownedLibrary(library);
}

bool fileMissing(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

status runEmbeddedEngine(const std::filesystem::path& installRoot,
                         const std::vector<std::string>& engineArgs) {
  // Both arrived with the same system update, which older Windows 7 systems lack.
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto addDirectory = reinterpret_cast<decltype(&AddDllDirectory)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "AddDllDirectory")));
  auto removeDirectory = reinterpret_cast<decltype(&RemoveDllDirectory)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "RemoveDllDirectory")));
  if (!addDirectory || !removeDirectory)
    return fail(
        "Windows 7 SP1 requires Microsoft update KB2533623 or KB3063858 before TALVEK POS can "
        "start.");

  const std::filesystem::path runtimeFolder = engineRuntimeFolder(installRoot);
  DLL_DIRECTORY_COOKIE cookie = addDirectory(runtimeFolder.c_str());
  if (!cookie) return fail(wrap("Could not configure engine libraries", platform::lastOSError()));
  auto removeFolder = [removeDirectory](void* added) { removeDirectory(added); };
  std::unique_ptr<void, decltype(removeFolder)> addedFolder(cookie, removeFolder);

  auto runtimeModule = loadByFullPath(runtimeFolder / runtimeLibrary);
  if (!runtimeModule) return fail(wrap("Could not load the local engine", runtimeModule.error()));
  HMODULE module = runtimeModule->get();
  auto runtime = exportedRuntime(
      [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); },
      runtimeLibrary);
  if (!runtime) return fail(wrap("Could not load the local engine", runtime.error()));

  libraryStack preloaded;
  for (const char* name : preloadedLibraries) {
    const std::filesystem::path path = runtimeFolder / name;
    if (std::string_view(name) == optionalLibrary && fileMissing(path)) continue;
    auto library = loadByFullPath(path);
    if (!library)
      return fail(wrap(std::string("Could not load engine library ") + name, library.error()));
    preloaded.push(std::move(*library));
  }

  return runEngineInterpreter(*runtime, installRoot, stdlibArchive, engineArgs);
}

}  // namespace talvek
