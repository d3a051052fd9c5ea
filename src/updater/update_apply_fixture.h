/*
 * Builds everything an update test needs in one temporary folder: the previous installation, the
 * cache with a release archive, and the plan and release that describe them. The updateSetup
 * constructor writes the old files, derives the new ones and packs them; a test may then switch to
 * a setup release, run apply, and compare installedFiles with oldFiles or newFiles. The launcher
 * in the new files is a real program, so apply starts a process, which the destructor stops
 * through the pid it reported.
 */
#pragma once

// An install root of the previous version, a full update package whose launcher is the
// application double, and the update cache, for the apply and crash tests (header-only).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json_record.h"
#include "base/zip_fixture.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "platform/update_process_tree.h"
#include "updater/install_plan.h"
#include "updater/release_manifest.h"
#include "updater/setup_sample_fixture.h"
#include "updater/update_apply.h"
#include "updater/update_records.h"
#include "updater/update_staging_fixture.h"

namespace talvek::applyFixture {

namespace fs = std::filesystem;

inline constexpr char oldVersion[] = "6.6.0";
inline constexpr char newVersion[] = "6.7.0";
inline constexpr char token[] = "0123456789abcdef0123456789abcdef";

using stagingFixture::sample;

// A program built beside the test program, with its extension.
inline fs::path testProgram(const std::string& name) {
  auto self = platform::executablePath().value();
  // += appends the extension without a separator: beside "tests.exe" the name "setup_double"
  // becomes "setup_double.exe", and beside a program without an extension it stays as it is.
  return (self.parent_path() / name) += self.extension();
}

inline std::string doubleSettings(const std::string& version, const std::string& resume) {
  return jsonText(jsonValue{{"version", version}, {"resume", resume}});
}

// Every file below folder with its content, by path relative to it; the updater's own
// folders are left out.
inline std::map<std::string, std::string> installedFiles(const fs::path& folder) {
  // Only regular files are recorded, so an empty folder left behind does not show in a comparison.
  std::map<std::string, std::string> files;
  for (auto entry = fs::recursive_directory_iterator(folder);
       entry != fs::recursive_directory_iterator(); ++entry) {
    auto relative = fs::relative(entry->path(), folder).generic_string();
    // The path is relative to the root, so this matches top-level names such as
    // ".talvek-update-stage" but not a folder of that name deeper down. Turning off recursion
    // saves walking the stage and backup folders.
    if (relative.starts_with(".talvek-")) {
      entry.disable_recursion_pending();
      continue;
    }
    if (entry->is_regular_file()) files[relative] = platform::readBytes(entry->path());
  }
  return files;
}

// Starts the program as the update helper does: in its own folder.
inline result<platform::childProcess> launchInFolder(const fs::path& program,
                                                     const std::vector<std::string>& args) {
  return platform::launchHidden(
      {.program = program, .arguments = args, .workingFolder = program.parent_path()});
}

class updateSetup {
 public:
  explicit updateSetup(const std::string& resume = "ready") {
    // The old launcher is plain text, not a program, so these tests can compare a restored
    // installation but not run it.
    oldFiles = {{"TALVEK POS.exe", "previous launcher"},
                {"_internal/core.fpk", sample(300000, 3)},
                {"_internal/python/lib/os.py", sample(5000, 5)},
                {"_internal/double.json", doubleSettings(oldVersion, "ready")},
                {"_internal/empty.txt", ""}};
    for (const auto& [path, data] : oldFiles) {
      fs::create_directories((root / path).parent_path());
      platform::writeBytes(root / path, data);
    }
    fs::create_directories(cache);
    // Between them the files cover the cases a swap can get wrong: changed content, a file that is
    // the same in both versions, an empty one, and new.py, which exists only in the new version
    // and would show up if a rollback left it behind.
    newFiles = {{"TALVEK POS.exe", platform::readBytes(testProgram("update_app_double"))},
                {"_internal/core.fpk", sample(300000, 4)},
                {"_internal/python/lib/os.py", oldFiles["_internal/python/lib/os.py"]},
                {"_internal/added/new.py", "print('new')\n"},
                {"_internal/double.json", doubleSettings(newVersion, resume)},
                {"_internal/empty.txt", ""}};
    // Needs newFiles and the cache folder, so it comes after both.
    writeArchive();
    plan.root = platform::utf8FromPath(root);
    plan.token = token;
    plan.args = {"--update-cache", platform::utf8FromPath(cache)};
    // The content is a placeholder: applyPOSUpdate only renames this file, to installed.json or
    // failed-pending.json.
    platform::writeBytes(cache / "pending.json", R"({"root":"queued"})");
  }

  // Runs before the members are destroyed, so the application is stopped before its folder goes
  // away.
  ~updateSetup() { stopApp(); }

  void writeArchive() {
    jsonValue description = {{"format", "talvek-pos-update"},
                             {"v", 1},
                             {"version", newVersion},
                             {"files", jsonValue::object()}};
    std::vector<zipFixture::fixtureEntry> entries;
    for (const auto& [path, data] : newFiles) {
      description["files"][path] = {{"SHA256", sha256Hex(data)}, {"Bytes", data.size()}};
      entries.push_back({.name = path, .data = data});
    }
    // The description goes first in the archive but is built last, because it holds the hash and
    // size of each file.
    entries.insert(entries.begin(), {.name = "update.json", .data = jsonText(description)});
    std::string bytes = zipFixture::buildZip(entries).bytes;
    platform::writeBytes(cache / "release.zip", bytes);
    release.version = newVersion;
    // Taken from the finished archive bytes; changing newFiles later calls for another
    // writeArchive() so that archive and release agree again.
    release.sha256 = sha256Hex(bytes);
    release.bytes = static_cast<std::int64_t>(bytes.size());
  }

  // Makes the release a setup release instead: the stand-in setup of
  // test_tools/setup_double.c (Windows only) that installs the new files from "payload"
  // and keeps the previous installation for a rollback.
  void useSetupRelease() {
    // Call before apply: this overwrites release.zip and the release record made by the
    // constructor. The payload lies outside the install root, so installedFiles does not count it.
    const fs::path payload = folder / "payload";
    for (const auto& [path, data] : newFiles) {
      fs::create_directories((payload / path).parent_path());
      platform::writeBytes(payload / path, data);
    }
    const std::string setup = platform::readBytes(testProgram("setup_double"));
    platform::writeBytes(cache / "release.zip", setup);
    release = signedSetupRelease("inno-setup", setup, setup, newVersion);
    // Three lines: the command, the payload folder, then the version with the hashes of the new
    // and the old launcher.
    platform::writeBytes(cache / "setup-double.txt",
                         "install\n" + platform::utf8FromPath(payload) + "\n" + newVersion + " " +
                             sha256Hex(newFiles["TALVEK POS.exe"]) + " " +
                             sha256Hex(oldFiles["TALVEK POS.exe"]));
  }

  // The error text of applyPOSUpdate, empty on success.
  std::string apply(const updateApplyTimes& times = {}) {
    auto archive = platform::openForReading(cache / "release.zip");
    if (!archive) return "open: " + archive.error().text;
    // A second apply on the same setup starts with an empty list, so reports holds the last run
    // only.
    reports.clear();
    auto applied = applyPOSUpdate(
        plan, cache, release, *archive,
        [this](std::string_view text, int percent) { reports.emplace_back(text, percent); },
        launchInFolder, times);
    return applied ? "" : applied.error().text;
  }

  // Ends an updated application that reported ready and still runs.
  void stopApp() {
    // Stays 0 when there is no readable report, and then nothing is stopped.
    std::int64_t pid = 0;
    if (readUpdateJSON(cache / "app-ready.json", {{"pid", pid}}) && pid > 0)
      platform::stopUpdateProcessTree(pid, root);
  }

  bool has(const std::string& cacheFile) const { return fs::exists(cache / cacheFile); }

  // Declared first because root and cache are built from it, and so destroyed after them.
  platform::testFolder folder;
  fs::path root = folder / "TALVEK POS";
  fs::path cache = folder / "cache";
  std::map<std::string, std::string> oldFiles;
  std::map<std::string, std::string> newFiles;
  updateInstallPlan plan;
  releaseInfo release;
  std::vector<std::pair<std::string, int>> reports;
};

}  // namespace talvek::applyFixture
