#pragma once

// The runtime's C interface as the engine host uses it, shared by the Windows and Linux
// loaders.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct PyInitConfig;  // the runtime's own configuration object, opaque here

namespace talvek {

// The runtime functions the host calls, with the meaning of the C functions of the same
// names: the PyInitConfig functions, Py_InitializeFromInitConfig, PyRun_SimpleStringFlags
// (called without compiler flags) and Py_FinalizeEx all report success with 0.
struct pythonRuntime {
  std::function<PyInitConfig*()> createConfig;
  std::function<void(PyInitConfig*)> freeConfig;
  std::function<int(PyInitConfig*, const char* name, std::int64_t value)> setInt;
  std::function<int(PyInitConfig*, const char* name, const char* value)> setStr;
  std::function<int(PyInitConfig*, const char* name, std::size_t length, char* const* items)>
      setStrList;
  std::function<int(PyInitConfig*)> initializeFromConfig;
  std::function<int(const char* script)> runString;
  std::function<int()> finalize;
};

// A symbol of the loaded runtime library by name; null when the library has none.
using symbolLookup = std::function<void*(const char* name)>;

// Sets function to the library's function name; an error naming it when the library has
// no such function.
template <class Function>
status bindFunction(const symbolLookup& lookup, std::string_view library, const char* name,
                    Function*& function) {
  void* symbol = lookup(name);
  if (!symbol) return fail(std::string(library) + " has no function " + name + ".");
  function = reinterpret_cast<Function*>(symbol);
  return {};
}

// The runtime functions taken from a library that exports all eight; an error naming the
// first one missing otherwise.
result<pythonRuntime> exportedRuntime(const symbolLookup& lookup, std::string_view library);

// _internal/runtime of the install root.
std::filesystem::path engineRuntimeFolder(const std::filesystem::path& installRoot);

// Configures the interpreter, runs the bootstrap script that starts
// commercial_entry.main() with engineArgs and finalises the interpreter. stdlibArchive is
// the file name of the standard library archive in the runtime folder. The configuration
// is freed on every way out.
status runEngineInterpreter(const pythonRuntime& runtime, const std::filesystem::path& installRoot,
                            std::string_view stdlibArchive,
                            const std::vector<std::string>& engineArgs);

}  // namespace talvek
