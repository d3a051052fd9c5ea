// Stands in for the update helper in the hand-off tests: the tests place it as the
// install root's "TALVEK POS.exe", so that the hand-off copies and starts it. Started
// with "--apply-pos-update ROOT TOKEN PID CACHE", it records its arguments and working
// folder in CACHE/helper-args.json and confirms in CACHE/helper-ready.json, as the
// variable TALVEK_HANDOFF_HELPER says:
//   (unset)      with the token it was given
//   wrong-token  with another token
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/program_entry.h"
#include "platform/environment.h"
#include "platform/path_text.h"

namespace {

namespace fs = std::filesystem;

// The hand-off reads helper-ready.json while it waits, and on Windows a file another
// process holds open cannot be replaced: the rename is tried again for a few seconds.
void writeRecord(const fs::path& path, const nlohmann::json& record) {
  fs::path temporary = path;
  temporary += ".part";
  std::ofstream(temporary, std::ios::binary) << record.dump();
  for (int attempt = 1;; ++attempt) {
    std::error_code failed;
    fs::rename(temporary, path, failed);
    if (!failed || attempt == 50) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int run(const std::vector<std::string>& args) {
  using namespace talvek::platform;
  if (args.size() != 5 || args[0] != "--apply-pos-update") return 2;
  fs::path cache = pathFromUTF8(args[4]);
  writeRecord(cache / "helper-args.json",
              {{"args", args}, {"cwd", utf8FromPath(fs::current_path())}});
  std::string token = args[2];
  if (environmentVariable("TALVEK_HANDOFF_HELPER").value_or("") == "wrong-token")
    token = std::string(32, '0');
  writeRecord(cache / "helper-ready.json", {{"token", token}});
  return 0;
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
