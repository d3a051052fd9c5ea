#pragma once

// An install root whose launcher is the helper stand-in, with a release queued in its
// update cache, for the hand-off tests (header only).

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/queued_update_fixture.h"
#include "updater/update_cache.h"
#include "updater/update_handoff.h"

namespace talvek {

inline std::chrono::system_clock::time_point fixtureNow() { return now; }

inline std::filesystem::path testProgram(const std::string& name) {
  std::filesystem::path program =
      std::filesystem::path(platform::environmentVariable("TALVEK_BINARY_DIR").value_or(".")) /
      "bin" / name;
  if (!std::filesystem::exists(program)) program += ".exe";
  return program;
}

class handoffFixture : public ::testing::Test {
 protected:
  queuedFixture queued;
  std::filesystem::path& root = queued.root;
  std::filesystem::path cache =
      queued.folder / "local" / "TALVEK POS" / "updates" / updateCacheIdentity(queued.root);
  std::filesystem::path home = queued.folder / "home";
#ifdef _WIN32
  platform::scopedVariable homeVariable{"USERPROFILE", platform::utf8FromPath(home)};
#else
  platform::scopedVariable homeVariable{"HOME", platform::utf8FromPath(home)};
#endif
  handoffSettings settings;

  handoffFixture() {
    std::filesystem::create_directories(cache);
    queued.cache = cache;
    std::filesystem::copy_file(testProgram("handoff_helper_double"), root / "TALVEK POS.exe");
    settings.key = keyText();
    settings.updateCacheBinding = platform::utf8FromPath(cache);
    settings.now = &fixtureNow;
    // A stand-in helper started under a loaded Wine can take longer than the real limit.
    settings.helperReadyLimit = std::chrono::seconds(60);
    warmUp();
  }

  // Under Wine the first start of a program can take most of the helper's 10 seconds;
  // one start ahead of the tests keeps that out of their hand-offs.
  static void warmUp() {
    static const bool warm = [] {
      platform::childSpec spec;
      spec.program = testProgram("handoff_helper_double");
      (void)platform::runAndCapture(spec, {});
      return true;
    }();
    (void)warm;
  }

  result<bool> start(const std::vector<std::string>& args, bool recovery = false) {
    return startPendingUpdate(root, args, recovery, settings);
  }

  nlohmann::json record(const std::string& name) {
    return nlohmann::json::parse(platform::readBytes(cache / name), nullptr, false);
  }

  std::vector<std::string> cacheFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(cache))
      names.push_back(platform::utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace talvek
