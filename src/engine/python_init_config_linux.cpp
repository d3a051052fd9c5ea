// Python.h only for the 3.11 structures and function types: nothing here links against
// libpython, every function comes from the loaded runtime.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/python_init_config.h"

namespace talvek {
namespace {

// Each pointer takes its signature from the 3.11 header through decltype, so a call with wrong
// arguments fails to compile. The address inside decltype is never evaluated and so creates no
// link-time reference. All pointers stay null until initConfigCompatibility has bound them.
struct configFunctions {
  decltype(&PyPreConfig_InitIsolatedConfig) preConfigInitIsolated = nullptr;
  decltype(&Py_PreInitialize) preInitialize = nullptr;
  decltype(&PyConfig_InitIsolatedConfig) configInitIsolated = nullptr;
  decltype(&PyConfig_SetBytesString) setBytesString = nullptr;
  decltype(&PyWideStringList_Append) listAppend = nullptr;
  decltype(&Py_DecodeLocale) decodeLocale = nullptr;
  decltype(&PyMem_RawFree) rawFree = nullptr;
  decltype(&Py_InitializeFromConfig) initializeFromConfig = nullptr;
  decltype(&PyConfig_Clear) configClear = nullptr;
  decltype(&PyStatus_Exception) statusException = nullptr;
  decltype(&PyRun_SimpleStringFlags) runSimpleString = nullptr;
  decltype(&Py_FinalizeEx) finalize = nullptr;
};

// What the PyInitConfig calls collect. Integer options go straight into the structures;
// texts wait for initialize, which can decode them only after the pre-initialisation
// has fixed the text encoding.
struct compatConfig {
  PyPreConfig preconfig;
  PyConfig config;
  // Unset means no setStr call was made, and program_name then keeps what
  // PyConfig_InitIsolatedConfig put there.
  std::optional<std::string> programName;
  std::optional<std::vector<std::string>> moduleSearchPaths;
};

// Pointers to members let one table row say which structures take the value, so setInt needs no
// branch per option.
struct integerOption {
  const char* name;
  int PyConfig::*config;        // null: no PyConfig member
  int PyPreConfig::*preconfig;  // null: no PyPreConfig member
};

// The options the pre-initialisation reads are members of both structures, as the
// runtime's own PyInitConfig keeps them.
constexpr integerOption integerOptions[] = {
    {"isolated", &PyConfig::isolated, &PyPreConfig::isolated},
    {"use_environment", &PyConfig::use_environment, &PyPreConfig::use_environment},
    {"parse_argv", &PyConfig::parse_argv, &PyPreConfig::parse_argv},
    {"utf8_mode", nullptr, &PyPreConfig::utf8_mode},
    {"site_import", &PyConfig::site_import, nullptr},
    {"write_bytecode", &PyConfig::write_bytecode, nullptr},
    {"buffered_stdio", &PyConfig::buffered_stdio, nullptr},
    {"install_signal_handlers", &PyConfig::install_signal_handlers, nullptr},
    {"module_search_paths_set", &PyConfig::module_search_paths_set, nullptr},
};

// The handle given to callers is really a compatConfig under the opaque type's name. Only pointers
// that create returned may come back here.
compatConfig* compat(PyInitConfig* config) { return reinterpret_cast<compatConfig*>(config); }

class initConfigLayer {
 public:
  explicit initConfigLayer(const configFunctions& functions) : f_(functions) {}

  // Returns null when memory runs out, the same signal a failed create of the runtime gives. Both
  // structures get their isolated defaults first, so options set later override them; the other
  // order would wipe them.
  PyInitConfig* create() const {
    auto* config = new (std::nothrow) compatConfig();
    if (!config) return nullptr;
    f_.preConfigInitIsolated(&config->preconfig);
    f_.configInitIsolated(&config->config);
    return reinterpret_cast<PyInitConfig*>(config);
  }

  // Needs a handle from create, not null. Clearing comes before delete because the strings inside
  // PyConfig belong to the runtime's allocator, which delete knows nothing of. After initialize
  // this is a second clear, which is harmless because PyConfig_Clear resets the pointers it frees.
  void free(PyInitConfig* handle) const {
    compatConfig* config = compat(handle);
    f_.configClear(&config->config);
    delete config;
  }

  int setInt(PyInitConfig* handle, const char* name, std::int64_t value) const {
    // Checked before the cast: 2147483648 is one above INT_MAX and would otherwise arrive as a
    // different number.
    if (value < INT_MIN || value > INT_MAX) return -1;
    for (const integerOption& option : integerOptions) {
      if (std::strcmp(option.name, name) != 0) continue;
      compatConfig* config = compat(handle);
      // "isolated" passes both tests and is written twice, "utf8_mode" reaches only the preconfig
      // and "site_import" only the config.
      if (option.config) config->config.*option.config = static_cast<int>(value);
      if (option.preconfig) config->preconfig.*option.preconfig = static_cast<int>(value);
      return 0;
    }
    return -1;
  }

  // Stores a copy, so the caller's text need not outlive the call; a second call replaces the
  // first.
  int setStr(PyInitConfig* handle, const char* name, const char* value) const {
    if (std::strcmp(name, "program_name") != 0 || !value) return -1;
    compat(handle)->programName = value;
    return 0;
  }

  int setStrList(PyInitConfig* handle, const char* name, std::size_t length,
                 char* const* items) const {
    if (std::strcmp(name, "module_search_paths") != 0) return -1;
    // Collected in a local list first, so a null item refuses the whole call and leaves an earlier
    // list as it was. A length of 0 stores an empty list.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < length; ++i) {
      if (!items[i]) return -1;
      texts.emplace_back(items[i]);
    }
    compat(handle)->moduleSearchPaths = std::move(texts);
    return 0;
  }

  // Decodes the texts, then starts the interpreter; when configure fails, && skips
  // Py_InitializeFromConfig. The config is cleared on success and on failure alike, since the
  // runtime takes its own copy of what it needs. The handle itself stays allocated until free.
  int initialize(PyInitConfig* handle) const {
    compatConfig* config = compat(handle);
    const bool started =
        configure(*config) && !f_.statusException(f_.initializeFromConfig(&config->config));
    f_.configClear(&config->config);
    return started ? 0 : -1;
  }

  int runString(const char* script) const { return f_.runSimpleString(script, nullptr); }

  int finalize() const { return f_.finalize(); }

 private:
  // Pre-initialises the runtime and hands it the texts.
  bool configure(compatConfig& config) const {
    // Must come first: decoding a text earlier would use an encoding chosen without this
    // preconfig, and utf8_mode would come too late.
    if (f_.statusException(f_.preInitialize(&config.preconfig))) return false;
    if (config.programName &&
        f_.statusException(f_.setBytesString(&config.config, &config.config.program_name,
                                             config.programName->c_str())))
      return false;
    if (config.moduleSearchPaths) {
      for (const std::string& text : *config.moduleSearchPaths) {
        // Returns null when the text cannot be decoded or memory runs out, and a buffer from the
        // runtime's raw allocator otherwise.
        wchar_t* wide = f_.decodeLocale(text.c_str(), nullptr);
        if (!wide) return false;
        const PyStatus appended = f_.listAppend(&config.config.module_search_paths, wide);
        // PyWideStringList_Append copies the string, so the buffer is released here, before the
        // status is looked at, and a failed append does not leak it. Paths already appended are
        // released by the clear in initialize.
        f_.rawFree(wide);
        if (f_.statusException(appended)) return false;
      }
    }
    return true;
  }

  // The layer's only state. Everything that changes lives behind the handle, which is why the
  // methods can be const.
  configFunctions f_;
};

}  // namespace

result<pythonRuntime> initConfigCompatibility(const symbolLookup& lookup,
                                              std::string_view library) {
  configFunctions f;
  // The braced list is evaluated in full and in order before the loop starts, so every function is
  // looked up and the error names the earliest one missing. Past the loop no pointer in f is null.
  for (status bound :
       {bindFunction(lookup, library, "PyPreConfig_InitIsolatedConfig", f.preConfigInitIsolated),
        bindFunction(lookup, library, "Py_PreInitialize", f.preInitialize),
        bindFunction(lookup, library, "PyConfig_InitIsolatedConfig", f.configInitIsolated),
        bindFunction(lookup, library, "PyConfig_SetBytesString", f.setBytesString),
        bindFunction(lookup, library, "PyWideStringList_Append", f.listAppend),
        bindFunction(lookup, library, "Py_DecodeLocale", f.decodeLocale),
        bindFunction(lookup, library, "PyMem_RawFree", f.rawFree),
        bindFunction(lookup, library, "Py_InitializeFromConfig", f.initializeFromConfig),
        bindFunction(lookup, library, "PyConfig_Clear", f.configClear),
        bindFunction(lookup, library, "PyStatus_Exception", f.statusException),
        bindFunction(lookup, library, "PyRun_SimpleStringFlags", f.runSimpleString),
        bindFunction(lookup, library, "Py_FinalizeEx", f.finalize)}) {
    if (!bound) return fail(bound.error());
  }
  // Every lambda below holds a share of the layer, so it lives as long as any copy of the returned
  // functions. It keeps only raw function pointers, so the library must stay loaded for that time
  // too.
  auto layer = std::make_shared<const initConfigLayer>(f);
  return pythonRuntime{
      .createConfig = [layer] { return layer->create(); },
      .freeConfig = [layer](PyInitConfig* config) { layer->free(config); },
      .setInt = [layer](PyInitConfig* config, const char* name,
                        std::int64_t value) { return layer->setInt(config, name, value); },
      .setStr = [layer](PyInitConfig* config, const char* name,
                        const char* value) { return layer->setStr(config, name, value); },
      .setStrList =
          [layer](PyInitConfig* config, const char* name, std::size_t length, char* const* items) {
            return layer->setStrList(config, name, length, items);
          },
      .initializeFromConfig = [layer](PyInitConfig* config) { return layer->initialize(config); },
      .runString = [layer](const char* script) { return layer->runString(script); },
      .finalize = [layer] { return layer->finalize(); },
  };
}

}  // namespace talvek
