#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace talvek::platform {

// Windows only.

// The Windows system folder (GetSystemDirectoryW). A folder that cannot be resolved is
// fatal: the process ends with "Windows system directory could not be resolved".
const std::filesystem::path& windowsSystemDirectory();

// A system library loaded on first use from the Windows system folder, always by its
// full path, so no copy in the program's folder or the working folder is picked up.
class systemDLL {
 public:
  explicit systemDLL(std::string fileName) : fileName_(std::move(fileName)) {}
  systemDLL(const systemDLL&) = delete;
  systemDLL& operator=(const systemDLL&) = delete;

  // The exported function, or nullptr when the library or the export is missing.
  template <class F>
  F* function(const char* name) {
    return reinterpret_cast<F*>(address(name));
  }

 private:
  void* address(const char* name);

  std::string fileName_;
  std::once_flag loaded_;
  void* module_ = nullptr;
};

}  // namespace talvek::platform
