#include <string>

#include "engine/embedded_engine.h"
#include "engine/python_init_config.h"
#include "engine/python_runtime.h"
#include "platform/runtime_library.h"

namespace talvek {
namespace {

// Debian's CPython 3.11 as the install-root builder copies it into the runtime folder.
constexpr const char* runtimeLibrary = "libpython3.11.so.1.0";
constexpr const char* stdlibArchive = "python311.zip";

}  // namespace

status runEmbeddedEngine(const std::filesystem::path& installRoot,
                         const std::vector<std::string>& engineArgs) {
  const std::filesystem::path path = engineRuntimeFolder(installRoot) / runtimeLibrary;
  // Debian builds its extension modules without a link to libpython: they take the Py*
  // symbols from the global scope, which loadRuntimeLibrary makes them part of.
  auto library = platform::loadRuntimeLibrary(path);
  if (!library) return fail(wrap("Could not load the local engine", library.error()));
  const platform::runtimeLibrary& loaded = *library;
  symbolLookup lookup = [&loaded](const char* name) { return loaded.symbol(name); };

  // Runtimes before 3.14 have no PyInitConfig functions; the compatibility layer offers
  // them over the older PyConfig interface.
  auto runtime = lookup("PyInitConfig_Create") ? exportedRuntime(lookup, runtimeLibrary)
                                               : initConfigCompatibility(lookup, runtimeLibrary);
  if (!runtime) return fail(wrap("Could not load the local engine", runtime.error()));

  return runEngineInterpreter(*runtime, installRoot, stdlibArchive, engineArgs);
}

}  // namespace talvek
