/*
 * Builds an install root in a temporary folder, describes a package against it, writes that
 * package as release.zip with a matching release record, and runs stageUpdatePackage on the
 * result. A test first calls fullPackage, deltaPackage or add, then optionally writeArchive and
 * changes of its own, and finally stage(), which returns the error text or an empty string. The
 * maps installed and expected hold the contents to compare with afterwards, and reports holds the
 * progress of the latest run.
 */
#pragma once

// Install roots and update packages built in the test, for the staging tests (header-only).

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/json_record.h"
#include "base/zip_fixture.h"
#include "platform/platform_fixture.h"
#include "updater/update_launcher_fixture.h"
#include "updater/update_staging.h"

namespace talvek::stagingFixture {

namespace fs = std::filesystem;
using namespace zipFixture;

inline constexpr char newVersion[] = "6.7.0";
inline constexpr char launcher[] = "TALVEK POS.exe";

// Repeatable text made of the multiples of seed, cut to exactly size bytes: sample(6, 5) joins
// "0,", "5," and "10," and cuts the result to "0,5,10". Another seed gives other content of the
// same size, so a changed file can differ in its digest alone.
inline std::string sample(std::size_t size, int seed) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i * seed) + ",";
  out.resize(size);
  return out;
}

// Every regular file below folder with its content, by path relative to it.
inline std::map<std::string, std::string> tree(const fs::path& folder) {
  // Folders without files leave no trace in the map, and a stage folder inside the walked folder
  // is included with its files.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] =
          platform::readBytes(entry.path());
  }
  return files;
}

// An install root of the base version, a package built against it in the test, and
// the stage folder beside its files.
class packageStaging {
 public:
  packageStaging() {
    // The text after targetLauncherFile() makes the old and the new launcher differ in content
    // while both start with the same bytes.
    installed = {{launcher, targetLauncherFile() + "old launcher"},
                 {"_internal/core.fpk", sample(400000, 3)},
                 {"_internal/python/lib/os.py", sample(7000, 5)},
                 {"_internal/runtime/engine.dll", sample(300000, 11)},
                 {"_internal/empty.txt", ""}};
    for (const auto& [path, data] : installed) {
      fs::create_directories((root / path).parent_path());
      platform::writeBytes(root / path, data);
    }
    description = {{"format", "talvek-pos-update"},
                   {"v", 1},
                   {"version", newVersion},
                   {"files", jsonValue::object()}};
  }

  // Lists the file and archives it unless the package takes it from the install root.
  void add(const std::string& path, const std::string& data, bool archived = true) {
    // Digest and size come from the data itself, so the description agrees with the archive until
    // a test alters one of them.
    description["files"][path] = {{"SHA256", sha256Hex(data)}, {"Bytes", data.size()}};
    if (archived) entries.push_back({.name = path, .data = data});
    expected[path] = data;
  }

  void fullPackage() {
    add(launcher, targetLauncherFile() + "new launcher");
    add("_internal/core.fpk", sample(400000, 4));
    // Unchanged from the installed file but archived all the same, which lets a test show that an
    // archived file is copied and not linked.
    add("_internal/python/lib/os.py", installed["_internal/python/lib/os.py"]);
    add("_internal/runtime/engine.dll", installed["_internal/runtime/engine.dll"]);
    add("_internal/empty.txt", "");
    add("_internal/added/new.py", "print('new')\n");
  }

  void deltaPackage() {
    // Has to equal the running build's own version, otherwise checkStaging refuses the package
    // before anything is written.
    description["base_version"] = "6.6.0";
    add(launcher, targetLauncherFile() + "new launcher");
    add("_internal/core.fpk", sample(400000, 4));
    // Listed with digest and size but not archived, so staging has to take the bytes from the
    // install root.
    add("_internal/python/lib/os.py", installed["_internal/python/lib/os.py"], false);
    add("_internal/runtime/engine.dll", installed["_internal/runtime/engine.dll"], false);
    add("_internal/empty.txt", "", false);
  }

  // Writes release.zip and its release record.
  void writeArchive() {
    // The description goes in as entry 0 and the files follow in the order of the add calls, so
    // after fullPackage the launcher is entry 1 and core.fpk entry 2. Tests that patch the archive
    // by index depend on this.
    std::vector<fixtureEntry> all = {{.name = "update.json", .data = jsonText(description)}};
    all.insert(all.end(), entries.begin(), entries.end());
    archiveBytes = buildZip(all).bytes;
    platform::writeBytes(folder / "release.zip", archiveBytes);
    release.version = newVersion;
    release.sha256 = sha256Hex(archiveBytes);
    release.bytes = static_cast<std::int64_t>(archiveBytes.size());
  }

  std::string stage() {
    writeArchiveUnlessWritten();
    auto archive = platform::openForReading(folder / "release.zip");
    if (!archive) return "open: " + archive.error().text;
    // Cleared so that a second stage() call on the same object does not mix its progress with that
    // of the first.
    reports.clear();
    auto staged = stageUpdatePackage(root, stageFolder, *archive, release,
                                     [this](std::string_view text, int percent) {
                                       reports.emplace_back(text, percent);
                                       if (std::this_thread::get_id() != caller)
                                         reportedElsewhere = true;
                                     });
    if (!staged) return staged.error().text;
    EXPECT_EQ(staged->version, newVersion);
    return "";
  }

  void writeArchiveUnlessWritten() {
    // An empty digest means that no archive has been written yet. Once there is one, later changes
    // to description or entries reach it only through another writeArchive() call, while changes
    // made to release are kept.
    if (release.sha256.empty()) writeArchive();
  }

  // Declared ahead of root and stageFolder, whose initialisers use it: members are initialised in
  // the order of their declaration.
  platform::testFolder folder;
  fs::path root = folder / "TALVEK POS";
  // Lies inside the install root, so tree(root) also returns the staged files once staging has
  // begun.
  fs::path stageFolder = root / ".talvek-update-stage";
  std::map<std::string, std::string> installed;
  jsonValue description;
  std::vector<fixtureEntry> entries;
  std::map<std::string, std::string> expected;
  std::string archiveBytes;
  releaseInfo release;
  std::vector<std::pair<std::string, int>> reports;
  // The thread that constructs the object, which must therefore also be the one calling stage()
  // for reportedElsewhere to mean anything.
  std::thread::id caller = std::this_thread::get_id();
  bool reportedElsewhere = false;  // progress came on another thread than the caller's
};

}  // namespace talvek::stagingFixture
