/*
 * Binds the host to a runtime library's configuration functions and drives one interpreter run
 * through them. exportedRuntime turns the library's symbols into a pythonRuntime, and
 * runEngineInterpreter works only through that table, so it runs equally on functions built
 * another way. The order is fixed: create the configuration, set options, program name and search
 * paths, initialize, run the script, finalize. A failed step before the script ends the run with
 * its own message.
 */
#include "engine/python_runtime.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/path_text.h"

namespace talvek {
namespace {

// Isolated from environment variables, the user site folder and path configuration
// files; no byte-code files; unbuffered UTF-8 standard streams; the module search paths
// exactly as given; signals left to the host.
constexpr std::pair<const char*, std::int64_t> integerOptions[] = {
    {"isolated", 1},       {"use_environment", 0},         {"site_import", 0},
    {"write_bytecode", 0}, {"buffered_stdio", 0},          {"utf8_mode", 1},
    {"parse_argv", 0},     {"install_signal_handlers", 0}, {"module_search_paths_set", 1},
};

// The arguments travel as a JSON array inside the UTF-8 script, which is also a valid
// Python list display, so any text reaches sys.argv unchanged.
std::string bootstrapScript(const std::vector<std::string>& engineArgs) {
  // The first entry takes the place of the script name in sys.argv. Arguments "--port" and "80"
  // give ["commercial_entry", "--port", "80"].
  nlohmann::json argv = nlohmann::json::array({"commercial_entry"});
  for (const std::string& arg : engineArgs) argv.push_back(arg);
  return "import sys\n"
         "sys.argv = " +
         argv.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "\n"
         "sys.stdin.reconfigure(encoding='utf-8')\n"
         "sys.stdout.reconfigure(encoding='utf-8', write_through=True)\n"
         "sys.stderr.reconfigure(encoding='utf-8', write_through=True)\n"
         "import commercial_entry\n"
         "commercial_entry.main()\n";
}

}  // namespace

result<pythonRuntime> exportedRuntime(const symbolLookup& lookup, std::string_view library) {
  // bindFunction casts each symbol to the type declared here without checking it, so these
  // signatures must match the library's C functions exactly.
  PyInitConfig* (*create)() = nullptr;
  void (*freeConfig)(PyInitConfig*) = nullptr;
  int (*setInt)(PyInitConfig*, const char*, std::int64_t) = nullptr;
  int (*setStr)(PyInitConfig*, const char*, const char*) = nullptr;
  int (*setStrList)(PyInitConfig*, const char*, std::size_t, char* const*) = nullptr;
  int (*initialize)(PyInitConfig*) = nullptr;
  int (*runString)(const char*, void*) = nullptr;
  int (*finalize)() = nullptr;
  for (status bound : {bindFunction(lookup, library, "PyInitConfig_Create", create),
                       bindFunction(lookup, library, "PyInitConfig_Free", freeConfig),
                       bindFunction(lookup, library, "PyInitConfig_SetInt", setInt),
                       bindFunction(lookup, library, "PyInitConfig_SetStr", setStr),
                       bindFunction(lookup, library, "PyInitConfig_SetStrList", setStrList),
                       bindFunction(lookup, library, "Py_InitializeFromInitConfig", initialize),
                       bindFunction(lookup, library, "PyRun_SimpleStringFlags", runString),
                       bindFunction(lookup, library, "Py_FinalizeEx", finalize)}) {
    if (!bound) return fail(bound.error());
  }
  // The pointers are copied into the table, which is usable only while the library stays loaded.
  // runString needs the lambda to supply the null compiler flags.
  return pythonRuntime{
      .createConfig = create,
      .freeConfig = freeConfig,
      .setInt = setInt,
      .setStr = setStr,
      .setStrList = setStrList,
      .initializeFromConfig = initialize,
      .runString = [runString](const char* script) { return runString(script, nullptr); },
      .finalize = finalize,
  };
}

// Only joins the names; whether the folder exists is not checked.
std::filesystem::path engineRuntimeFolder(const std::filesystem::path& installRoot) {
  return installRoot / "_internal" / "runtime";
}

status runEngineInterpreter(const pythonRuntime& runtime, const std::filesystem::path& installRoot,
                            std::string_view stdlibArchive,
                            const std::vector<std::string>& engineArgs) {
  // Declared first and so released last, after the interpreter is finalized. unique_ptr skips its
  // deleter for a null pointer, so a failed create frees nothing.
  std::unique_ptr<PyInitConfig, std::function<void(PyInitConfig*)>> config(runtime.createConfig(),
                                                                           runtime.freeConfig);
  if (!config) return fail("Could not configure the local engine.");

  for (const auto& [name, value] : integerOptions) {
    // Stops at the first refused option and names it, so the interpreter never starts with part of
    // the settings missing.
    if (runtime.setInt(config.get(), name, value) != 0)
      return fail(std::string("Could not configure engine option ") + name + ".");
  }

  const std::string program = platform::utf8FromPath(installRoot / "TALVEK POS.exe");
  if (runtime.setStr(config.get(), "program_name", program.c_str()) != 0)
    return fail("Could not set the local engine program.");

  const std::filesystem::path runtimeFolder = engineRuntimeFolder(installRoot);
  // The order is the import order: a module found in core.fpk hides one of the same name in the
  // standard library archive, and that one hides the runtime folder's.
  std::vector<std::string> searchPaths = {
      platform::utf8FromPath(installRoot / "_internal" / "core.fpk"),
      platform::utf8FromPath(runtimeFolder / stdlibArchive),
      platform::utf8FromPath(runtimeFolder),
  };
  std::vector<char*> items;
  // The reference matters: the pointers lead into searchPaths itself, which must stay unchanged
  // until setStrList returns.
  for (std::string& path : searchPaths) items.push_back(path.data());
  if (runtime.setStrList(config.get(), "module_search_paths", items.size(), items.data()) != 0)
    return fail("Could not set the local engine paths.");

  // From here on a started interpreter has to be finalized; a failed start returns without that.
  if (runtime.initializeFromConfig(config.get()) != 0)
    return fail("Could not initialize the local engine.");

  const std::string script = bootstrapScript(engineArgs);
  const int ran = runtime.runString(script.c_str());
  // Runs even when the script failed, so the interpreter is shut down either way. Its own result
  // counts too, because Py_FinalizeEx reports failures such as buffered data that could not be
  // flushed.
  const int finalized = runtime.finalize();
  if (ran != 0 || finalized != 0) return fail("The local engine stopped with an error.");
  return {};
}

}  // namespace talvek
