#pragma once

// Helpers of the embedded engine tests: install roots in a test folder, the prepared
// runtime folders, runs of the probe and the stand-in runtime's call record.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek::testruntime {

// The folder of the test programs: the probe and engine-test-runtime/ are beside them.
inline std::filesystem::path testProgramFolder() {
  return platform::executablePath().value().parent_path();
}

// A runtime folder prepared by the build: "complete" and "partial" (stand-ins),
// "python311" (Linux: the real runtime and the test engine's core.fpk).
inline std::filesystem::path preparedFolder(const std::string& name) {
  return testProgramFolder() / "engine-test-runtime" / name;
}

// An install root, folderName (UTF-8) inside a fresh test folder, with _internal.
class testInstallRoot {
 public:
  explicit testInstallRoot(const std::string& folderName = "TALVEK POS")
      : root_(folder_.path() / platform::pathFromUTF8(folderName)) {
    std::filesystem::create_directories(runtimeFolder());
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path internal() const { return root_ / "_internal"; }
  std::filesystem::path runtimeFolder() const { return internal() / "runtime"; }
  // A file beside the install root, for records the tests keep.
  std::filesystem::path scratch(const std::string& name) const { return folder_ / name; }

  // Copies the files of a prepared runtime folder into the runtime folder, leaving out
  // the file names in without.
  void addRuntime(const std::filesystem::path& from, const std::set<std::string>& without = {}) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && !without.contains(name))
        std::filesystem::copy_file(entry.path(), runtimeFolder() / name);
    }
  }

 private:
  platform::testFolder folder_;
  std::filesystem::path root_;
};

// The line break after the probe's failure line: its error output is in text mode.
#ifdef _WIN32
inline const std::string lineBreak = "\r\n";
#else
inline const std::string lineBreak = "\n";
#endif

struct probeRun {
  int exitCode = -1;
  std::string output;
  std::string errorOutput;
};

// Runs runEmbeddedEngine(installRoot, engineArgs) in the probe, with input on its
// standard input.
inline probeRun runProbe(const std::filesystem::path& installRoot,
                         const std::vector<std::string>& engineArgs, const std::string& input) {
  auto self = platform::executablePath().value();
  platform::childSpec spec;
  spec.program = self.parent_path() / "engine_runtime_probe";
  spec.program += self.extension();
  spec.arguments = {platform::utf8FromPath(installRoot)};
  spec.arguments.insert(spec.arguments.end(), engineArgs.begin(), engineArgs.end());
  spec.errorOutput = platform::stdioTarget::pipe();
  auto ran = platform::runAndCapture(spec, {.timeLimit = std::chrono::minutes(2), .input = input});
  EXPECT_TRUE(ran) << ran.error().text;
  if (!ran) return {};
  EXPECT_FALSE(ran->timedOut);
  return {ran->exitCode, ran->output, ran->errorOutput};
}

// The stand-in libraries' record (see test_record.h), one event per line.
inline std::vector<nlohmann::json> readRecord(const std::filesystem::path& file) {
  std::vector<nlohmann::json> events;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
  return events;
}

}  // namespace talvek::testruntime
