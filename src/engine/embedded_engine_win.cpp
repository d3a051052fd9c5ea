/*
 * Loads the Python runtime and the libraries it needs from the package's runtime folder, then
 * hands over to runEngineInterpreter. The folder joins the library search first, then
 * python315.dll is loaded and its functions are looked up, and the other libraries follow. Locals
 * hold all of it, so each return undoes the steps taken so far in reverse order.
 */
#include <string>
#include <vector>

#include "engine/embedded_engine.h"
#include "engine/python_runtime.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/runtime_library.h"

namespace talvek {
namespace {

constexpr const char* runtimeLibrary = "python315.dll";
constexpr const char* stdlibArchive = "python315.zip";
// Loaded before the interpreter starts, in this order; the last one is optional.
constexpr const char* preloadedLibraries[] = {"libcrypto-3.dll", "libffi-8.dll", "libssl-3.dll",
                                              "sqlite3.dll", "zlib1.dll"};
constexpr const char* optionalLibrary = "zlib1.dll";

// Libraries released last loaded first.
class libraryStack {
 public:
  libraryStack() = default;
  libraryStack(const libraryStack&) = delete;
  libraryStack& operator=(const libraryStack&) = delete;
  // A vector does not promise in which order it destroys its elements, so they are popped from the
  // back one by one.
  ~libraryStack() {
    while (!loaded_.empty()) loaded_.pop_back();
  }
  void push(platform::runtimeLibrary library) { loaded_.push_back(std::move(library)); }

 private:
  std::vector<platform::runtimeLibrary> loaded_;
};

// True just for a path that is not found. Another error gives false, so the load is still tried
// and reports its own failure.
bool fileMissing(const std::filesystem::path& path) {
  auto found = platform::pathIdentity(path);
  return !found && platform::isNotFound(found.error());
}

}  // namespace

status runEmbeddedEngine(const std::filesystem::path& installRoot,
                         const std::vector<std::string>& engineArgs) {
  const std::filesystem::path runtimeFolder = engineRuntimeFolder(installRoot);
  auto addedFolder = platform::addLibrarySearchFolder(runtimeFolder);
  if (!addedFolder) return fail(addedFolder.error());

  auto runtimeModule = platform::loadRuntimeLibrary(runtimeFolder / runtimeLibrary);
  if (!runtimeModule) return fail(wrap("Could not load the local engine", runtimeModule.error()));
  const platform::runtimeLibrary& module = *runtimeModule;
  // The lookup refers to the loaded module, which is declared earlier and therefore outlives the
  // runtime functions.
  auto runtime =
      exportedRuntime([&module](const char* name) { return module.symbol(name); }, runtimeLibrary);
  if (!runtime) return fail(wrap("Could not load the local engine", runtime.error()));

  // Declared after the runtime module so that these libraries are released before python315.dll.
  libraryStack preloaded;
  for (const char* name : preloadedLibraries) {
    const std::filesystem::path path = runtimeFolder / name;
    // An absent zlib1.dll is skipped, but one that is there and does not load is an error like the
    // others. The string_view compares the text, not the pointers.
    if (std::string_view(name) == optionalLibrary && fileMissing(path)) continue;
    auto library = platform::loadRuntimeLibrary(path);
    if (!library)
      return fail(wrap(std::string("Could not load engine library ") + name, library.error()));
    preloaded.push(std::move(*library));
  }

  return runEngineInterpreter(*runtime, installRoot, stdlibArchive, engineArgs);
}

}  // namespace talvek
