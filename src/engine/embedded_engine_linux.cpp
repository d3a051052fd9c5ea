#include <dlfcn.h>

#include <memory>
#include <string>

#include "engine/embedded_engine.h"
#include "engine/python_init_config.h"
#include "engine/python_runtime.h"

namespace talvek {
namespace {

// Debian's CPython 3.11 as the install-root builder copies it into the runtime folder.
constexpr const char* runtimeLibrary = "libpython3.11.so.1.0";
constexpr const char* stdlibArchive = "python311.zip";

struct libraryClose {
  void operator()(void* library) const { dlclose(library); }
};

}  // namespace

status runEmbeddedEngine(const std::filesystem::path& installRoot,
                         const std::vector<std::string>& engineArgs) {
  const std::filesystem::path path = engineRuntimeFolder(installRoot) / runtimeLibrary;
  // Debian builds its extension modules without a link to libpython: they take the Py*
  // symbols from the global scope, so the runtime must be loaded with RTLD_GLOBAL.
  std::unique_ptr<void, libraryClose> library(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL));
  if (!library) {
    const char* reason = dlerror();
    return fail(wrap("Could not load the local engine",
                     error{std::string(reason ? reason : path.native()) + "."}));
  }
  void* handle = library.get();
  symbolLookup lookup = [handle](const char* name) { return dlsym(handle, name); };

  // Runtimes before 3.14 have no PyInitConfig functions; the compatibility layer offers
  // them over the older PyConfig interface.
  auto runtime = lookup("PyInitConfig_Create") ? exportedRuntime(lookup, runtimeLibrary)
                                               : initConfigCompatibility(lookup, runtimeLibrary);
  if (!runtime) return fail(wrap("Could not load the local engine", runtime.error()));

  return runEngineInterpreter(*runtime, installRoot, stdlibArchive, engineArgs);
}

}  // namespace talvek
