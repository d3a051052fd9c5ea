#pragma once

// Helpers for the platform tests (header only, so it is not part of the library).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/folders.h"

namespace talvek::platform {

// A new empty folder below the system's temporary folder, removed with its content.
class testFolder {
 public:
  testFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("talvek-platform-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(path_);
  }
  ~testFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  testFolder(const testFolder&) = delete;
  testFolder& operator=(const testFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The test child program beside this test program (test_tools/platform_test_child.cpp),
// with this program's extension (".exe").
inline childSpec testChildSpec(std::vector<std::string> arguments) {
  auto self = executablePath().value();
  childSpec spec;
  spec.program = self.parent_path() / "platform_test_child";
  spec.program += self.extension();
  spec.arguments = std::move(arguments);
  return spec;
}

// The NUL-separated pieces of a test child's output.
inline std::vector<std::string> splitAtNul(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '\0');) parts.push_back(part);
  return parts;
}

// Sets (or removes) an environment variable for the life of the object.
class scopedVariable {
 public:
  scopedVariable(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(environmentVariable(name_)) {
    (void)setEnvironmentVariable(name_, value);
  }
  ~scopedVariable() { (void)setEnvironmentVariable(name_, old_); }
  scopedVariable(const scopedVariable&) = delete;
  scopedVariable& operator=(const scopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace talvek::platform
