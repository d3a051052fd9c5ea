#pragma once

// Shared by the test stand-ins for the engine runtime libraries: each appends one JSON
// array per event to the file named by TALVEK_TEST_RUNTIME_RECORD (nothing when unset).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace talvek::testruntime {

inline std::optional<std::filesystem::path> recordFile() {
#ifdef _WIN32
  const wchar_t* name = _wgetenv(L"TALVEK_TEST_RUNTIME_RECORD");
#else
  const char* name = std::getenv("TALVEK_TEST_RUNTIME_RECORD");
#endif
  if (!name || !*name) return std::nullopt;
  return std::filesystem::path(name);
}

inline void record(const nlohmann::json& event) {
  if (auto file = recordFile()) {
    std::ofstream(*file, std::ios::app | std::ios::binary)
        << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
}

// Records ["load", name] when the library is loaded and ["unload", name] when it is
// released: one static instance per library.
class lifetimeRecord {
 public:
  explicit lifetimeRecord(const char* name) : name_(name) { record({"load", name_}); }
  ~lifetimeRecord() { record({"unload", name_}); }
  lifetimeRecord(const lifetimeRecord&) = delete;
  lifetimeRecord& operator=(const lifetimeRecord&) = delete;

 private:
  const char* name_;
};

}  // namespace talvek::testruntime
