/*
 * Builds update archives in memory, changes them, and checks the exact message
 * inspectUpdatePackage gives, or that it accepts them. A packageSpec starts from fullPackage or
 * deltaPackage, a test alters it, build turns it into zip bytes, and inspect opens and judges
 * those bytes. Listing a file and archiving it are separate steps, so the two can be made to
 * disagree. Because the first failing rule decides the error, an altered package must still
 * satisfy the rules checked before the one under test.
 */
#include "updater/update_package.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/json_record.h"
#include "base/zip_fixture.h"

namespace talvek {
namespace {

using namespace zipFixture;

// Newer than the bases 6.6.0 and 6.5.0 used below, and equal to 6.7 as a version while differing
// from it as text; several rows depend on both.
constexpr char releaseVersion[] = "6.7.0";

// Central directory fields written over the built archive's, so a test can claim sizes
// that content would take megabytes to give.
struct directoryPatch {
  // Must match an archived entry exactly, or the search in build runs past the end. With duplicate
  // names the first entry is patched.
  std::string name;
  // An unset optional leaves the field as the zip builder wrote it.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> compressed;
  std::optional<std::uint32_t> uncompressed;
};

// An editable package: the description and the archived entries are kept apart, so a test can list
// a file without archiving it or the reverse.
struct packageSpec {
  std::vector<fixtureEntry> entries;  // archived after update.json
  jsonValue description;
  // Renaming this leaves the archive without an entry called update.json.
  std::string descriptionName = "update.json";
  std::optional<std::string> descriptionText;  // instead of the description
  // Applied to the finished bytes, after the checksums and sizes of the real content are written.
  std::vector<directoryPatch> patches;

  // Lists a file in the description and, when archived, adds its entry.
  void add(const std::string& name, const std::string& data, bool archived = true) {
    // Digest and size come from the data that is archived, so a fresh entry agrees with its
    // listing. Adding a name again replaces the listing but appends a second entry.
    description["files"][name] = {{"SHA256", sha256Hex(data)}, {"Bytes", data.size()}};
    if (archived) entries.push_back({.name = name, .data = data});
  }
  // Leaves the description alone, for entries that must be refused as unlisted or by an earlier
  // rule on type, name or duplicates.
  void archiveOnly(const std::string& name, const std::string& data = "x") {
    entries.push_back({.name = name, .data = data});
  }
};

// Repeatable text of exactly the given size, made from multiples of the seed and cut to length:
// sample(5, 7) grows to "0,7,14," and is trimmed to "0,7,1". Different seeds give files with
// different digests.
std::string sample(std::size_t size, char seed) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i * seed) + ",";
  out.resize(size);
  return out;
}

// The accepted baseline: four listed files, all archived, giving five entries with update.json.
packageSpec fullPackage() {
  packageSpec spec;
  spec.description = {{"format", "talvek-pos-update"},
                      {"v", 1},
                      {"version", releaseVersion},
                      {"files", jsonValue::object()}};
  // Stays first among the entries: the row for a single file keeps just entry 0, and the row
  // without a launcher erases it.
  spec.add("TALVEK POS.exe", sample(3000, 7));
  spec.add("_internal/core.fpk", sample(5000, 3));
  spec.add("_internal/python/lib/os.py", sample(700, 5));
  spec.add("_internal/empty.txt", "");
  return spec;
}

// Adds a base version and a fifth file that is listed but not archived, which a delta may leave
// out because the installed version has it.
packageSpec deltaPackage() {
  packageSpec spec = fullPackage();
  spec.description["base_version"] = "6.6.0";
  spec.add("_internal/unchanged.dll", sample(900, 11), false);
  return spec;
}

// Archives the description first and then the entries in order, so index i means the same entry in
// entries and in zip.central.
std::string build(const packageSpec& spec) {
  std::vector<fixtureEntry> entries = {
      {.name = spec.descriptionName,
       .data = spec.descriptionText.value_or(jsonText(spec.description))}};
  entries.insert(entries.end(), spec.entries.begin(), spec.entries.end());
  fixture zip = buildZip(entries);
  for (const auto& patch : spec.patches) {
    std::size_t i = 0;
    while (entries[i].name != patch.name) ++i;
    // Offsets 16, 20 and 24 of a central directory header hold the CRC-32, the compressed size and
    // the uncompressed size. The local header and the content keep their real values, so a patch
    // makes the directory lie.
    const std::size_t header = zip.central[i];
    if (patch.crc) poke(zip.bytes, header + 16, *patch.crc);
    if (patch.compressed) poke(zip.bytes, header + 20, *patch.compressed);
    if (patch.uncompressed) poke(zip.bytes, header + 24, *patch.uncompressed);
  }
  return zip.bytes;
}

// Outcome of one inspection. The description is set on success only; error is empty then.
struct inspection {
  std::optional<updatePackage> description;
  std::set<std::string> entryNames;
  std::string error;
};

// Returns copies, because the inspected entries point into the archive, which dies with this call.
// The "archive: " prefix keeps a zip that fails to open from passing as a package rule's message.
inspection inspect(const std::string& bytes, std::string_view version = releaseVersion) {
  memoryReader source(bytes);
  auto archive = zipArchive::open(source, bytes.size());
  if (!archive) return {.error = "archive: " + archive.error().text};
  auto inspected = inspectUpdatePackage(*archive, version);
  if (!inspected) return {.error = inspected.error().text};
  inspection out{.description = inspected->description};
  for (const auto& [name, entry] : inspected->entries) {
    EXPECT_EQ(entry->name, name);
    out.entryNames.insert(name);
  }
  return out;
}

TEST(InspectUpdatePackage, AcceptsFullAndDeltaPackages) {
  const auto full = inspect(build(fullPackage()));
  // Has to stop the test on failure, since the description is dereferenced next.
  ASSERT_EQ(full.error, "");
  EXPECT_FALSE(full.description->delta());
  EXPECT_EQ(full.description->files.size(), 4u);
  EXPECT_EQ(full.description->files.at("_internal/core.fpk").Bytes, 5000);
  EXPECT_EQ(full.description->files.at("_internal/core.fpk").SHA256, sha256Hex(sample(5000, 3)));
  // Five names for four listed files: update.json is among the entries but does not list itself.
  EXPECT_EQ(full.entryNames,
            (std::set<std::string>{"update.json", "TALVEK POS.exe", "_internal/core.fpk",
                                   "_internal/python/lib/os.py", "_internal/empty.txt"}));

  const auto delta = inspect(build(deltaPackage()));
  ASSERT_EQ(delta.error, "");
  EXPECT_EQ(delta.description->baseVersion, "6.6.0");
  EXPECT_EQ(delta.description->files.size(), 5u);
  EXPECT_FALSE(delta.entryNames.contains("_internal/unchanged.dll"));
}

// Table of one change per row with the message it must give. Rows follow the groups of rules, and
// limits are tried just past or exactly at their edge.
TEST(InspectUpdatePackage, AppliesEveryRuleWithItsMessage) {
  struct row {
    const char* what;
    std::function<void(packageSpec&)> change;
    const char* error;  // "" when accepted
    // Starts the row from deltaPackage, so that a file listed without an entry is not refused for
    // making a full package incomplete.
    bool delta = false;
  };
  const std::string unsafe = "Unsafe update archive entry: ";
  const row rows[] = {
      // Entry count.
      {"only update.json", [](packageSpec& s) { s.entries.clear(); },
       "Update archive has an invalid file count."},
      {"8194 entries",
       [](packageSpec& s) {
         // The baseline has 5 entries, so 8189 more make 8194, one over the limit of 8193.
         for (int i = 0; i < 8189; ++i) s.archiveOnly("_internal/f" + std::to_string(i));
       },
       "Update archive has an invalid file count."},
      {"8193 entries and 8192 files",
       [](packageSpec& s) {
         // Here 5 + 8188 gives exactly 8193 entries and 4 + 8188 gives 8192 listed files, the
         // largest package accepted.
         for (int i = 0; i < 8188; ++i) s.add("_internal/f" + std::to_string(i), "");
       },
       ""},
      // Entry types from the recorded mode.
      {"unix folder",
       [](packageSpec& s) {
         // The upper 16 bits of the attributes carry the Unix mode. The name has no trailing
         // slash, so the mode alone must give the folder away.
         s.entries.push_back({.name = "_internal/dir", .data = "", .attributes = 040755u << 16});
       },
       "Update archives cannot contain directories, links or special files."},
      {"folder by its name", [](packageSpec& s) { s.archiveOnly("_internal/dir/", ""); },
       "Update archives cannot contain directories, links or special files."},
      {"dos folder attribute",
       [](packageSpec& s) {
         // With a DOS creator the folder flag is 0x10 in the low byte, and there is no Unix mode
         // to go by.
         s.entries.push_back(
             {.name = "_internal/dir", .data = "", .creator = dosCreator, .attributes = 0x10});
       },
       "Update archives cannot contain directories, links or special files."},
      {"symbolic link",
       [](packageSpec& s) {
         s.entries.push_back(
             {.name = "_internal/link", .data = "/etc/passwd", .attributes = 0120777u << 16});
       },
       "Update archives cannot contain directories, links or special files."},
      {"named pipe",
       [](packageSpec& s) {
         s.entries.push_back({.name = "_internal/fifo", .data = "", .attributes = 010644u << 16});
       },
       "Update archives cannot contain directories, links or special files."},
      // Names.
      {"Update.json", [](packageSpec& s) { s.descriptionName = "Update.json"; },
       "Unsafe update archive entry: Update.json"},
      {"parent element", [](packageSpec& s) { s.archiveOnly("_internal/../evil.dll"); },
       "Unsafe update archive entry: _internal/../evil.dll"},
      {"device name", [](packageSpec& s) { s.archiveOnly("_internal/con.txt"); },
       "Unsafe update archive entry: _internal/con.txt"},
      {"outside _internal", [](packageSpec& s) { s.archiveOnly("readme.txt"); },
       "Unsafe update archive entry: readme.txt"},
      {"a/A duplicates",
       [](packageSpec& s) {
         // The first spelling is listed and archived properly; the second collides with it once
         // letter case is ignored, as on Windows file systems.
         s.add("_internal/a.dll", "one");
         s.archiveOnly("_internal/A.DLL", "two");
       },
       "Duplicate update archive entry."},
      {"exact duplicates",
       [](packageSpec& s) { s.archiveOnly("_internal/core.fpk", sample(5000, 3)); },
       "Duplicate update archive entry."},
      // update.json.
      {"no update.json",
       [](packageSpec& s) {
         // A name under _internal passes the name rule, so the missing description itself is what
         // gets reported.
         s.descriptionName = "_internal/update.json";
         s.add("_internal/extra.bin", "extra");
       },
       "This release is not an automatic POS update package."},
      {"update.json over its bound",
       [](packageSpec& s) {
         // One byte over the 2097152 limit. The claimed size is enough for the refusal; the real
         // text is short.
         s.patches.push_back({.name = "update.json", .uncompressed = 2097153});
       },
       "This release is not an automatic POS update package."},
      {"update.json failing its checksum",
       [](packageSpec& s) { s.patches.push_back({.name = "update.json", .crc = 0x12345678}); },
       "Invalid update package description."},
      {"update.json longer than recorded",
       [](packageSpec& s) { s.patches.push_back({.name = "update.json", .uncompressed = 10}); },
       "Invalid update package description."},
      {"unknown member", [](packageSpec& s) { s.description["signature"] = "x"; },
       "Unknown JSON member \"signature\"."},
      {"unknown file member",
       [](packageSpec& s) { s.description["files"]["_internal/core.fpk"]["mode"] = 420; },
       "Unknown JSON member \"mode\"."},
      {"file that is not an object",
       [](packageSpec& s) { s.description["files"]["_internal/x"] = "abc"; },
       "JSON member \"files._internal/x\" must be an object."},
      {"members in other letter case",
       [](packageSpec& s) {
         // The old files object is copied into the new description before the assignment replaces
         // it.
         s.description = {{"FORMAT", "talvek-pos-update"},
                          {"V", 1},
                          {"Version", releaseVersion},
                          {"Files", s.description["files"]}};
       },
       ""},
      {"only the first JSON value is read",
       [](packageSpec& s) { s.descriptionText = jsonText(s.description) + " {\"junk\": [} tail"; },
       ""},
      {"not JSON", [](packageSpec& s) { s.descriptionText = "talvek"; }, nullptr},
      // Identity.
      {"format", [](packageSpec& s) { s.description["format"] = "talvek-pos"; },
       "Invalid POS update package identity."},
      {"v", [](packageSpec& s) { s.description["v"] = 2; }, "Invalid POS update package identity."},
      {"version other than the release's", [](packageSpec& s) { s.description["version"] = "6.7"; },
       "Invalid POS update package identity."},
      {"one file",
       [](packageSpec& s) {
         // Leaves the launcher as the single file, in the description as well as in the archive,
         // so the two still agree.
         s.description["files"].erase("_internal/core.fpk");
         s.description["files"].erase("_internal/python/lib/os.py");
         s.description["files"].erase("_internal/empty.txt");
         s.entries.resize(1);
       },
       "Invalid POS update package identity."},
      {"no launcher",
       [](packageSpec& s) {
         // Listing and entry go together, otherwise the entry would be an unexpected file.
         s.description["files"].erase("TALVEK POS.exe");
         s.entries.erase(s.entries.begin());
       },
       "The update launcher is missing."},
      // Base version.
      {"base newer", [](packageSpec& s) { s.description["base_version"] = "6.8.0"; },
       "Invalid update base version."},
      {"base equal", [](packageSpec& s) { s.description["base_version"] = "6.7"; },
       "Invalid update base version."},
      {"base not a version", [](packageSpec& s) { s.description["base_version"] = "six"; },
       "Invalid update base version."},
      {"older base other than the installed one",
       [](packageSpec& s) { s.description["base_version"] = "6.5.0"; }, ""},
      // The file manifest.
      {"upper-case digest",
       [](packageSpec& s) {
         // Right length and valid hexadecimal digits, so the letter case is the sole reason for
         // refusal.
         s.description["files"]["_internal/core.fpk"]["SHA256"] = std::string(64, 'A');
       },
       "Invalid update file manifest."},
      {"short digest",
       [](packageSpec& s) { s.description["files"]["_internal/core.fpk"]["SHA256"] = "abc"; },
       "Invalid update file manifest."},
      {"negative size",
       [](packageSpec& s) { s.description["files"]["_internal/empty.txt"]["Bytes"] = -1; },
       "Invalid update file manifest."},
      {"size over 4 GiB",
       [](packageSpec& s) {
         // One byte over what a single file may have, which makes it a manifest error. The size is
         // overwritten after add, as no such content exists.
         s.add("_internal/huge", "", false);
         s.description["files"]["_internal/huge"]["Bytes"] = 4294967297;
       },
       "Invalid update file manifest.", true},
      {"unsafe listed path", [](packageSpec& s) { s.add("_internal/name.", "x", false); },
       "Invalid update file manifest.", true},
      {"path ending in a space", [](packageSpec& s) { s.add("_internal/name ", "x", false); },
       "Invalid update file manifest.", true},
      {"listed paths differing in case",
       [](packageSpec& s) { s.add("_internal/CORE.fpk", "x", false); },
       "Invalid update file manifest.", true},
      {"total over 4 GiB",
       [](packageSpec& s) {
         // Exactly 4 GiB is allowed for one file, so the manifest rule passes; the other files'
         // 9600 bytes then push the total over the same limit.
         s.add("_internal/big", "", false);
         s.description["files"]["_internal/big"]["Bytes"] = 4294967296;
       },
       "Expanded update exceeds the safe package limit.", true},
      {"size other than listed",
       [](packageSpec& s) { s.description["files"]["_internal/core.fpk"]["Bytes"] = 5001; },
       "Update expansion limit or size mismatch."},
      {"2000000 bytes in 1998",
       [](packageSpec& s) {
         // Stored data keeps the compressed size at exactly 1998, while listing and directory both
         // claim 2000000, so the sizes match and the ratio decides. 2000000 / 1998 is 1001 in
         // whole numbers, over the limit of 1000.
         s.add("_internal/zeros.bin", std::string(1998, '\0'));
         s.description["files"]["_internal/zeros.bin"]["Bytes"] = 2000000;
         s.entries.back().method = zipMethodStored;
         s.patches.push_back({.name = "_internal/zeros.bin", .uncompressed = 2000000});
       },
       "Update expansion limit or size mismatch."},
      {"2000000 bytes in 1999",
       [](packageSpec& s) {
         // One more stored byte gives 2000000 / 1999, which is 1000 once the remainder is dropped,
         // so it is accepted. A ratio computed with fractions would refuse it.
         s.add("_internal/zeros.bin", std::string(1999, '\0'));
         s.description["files"]["_internal/zeros.bin"]["Bytes"] = 2000000;
         s.entries.back().method = zipMethodStored;
         s.patches.push_back({.name = "_internal/zeros.bin", .uncompressed = 2000000});
       },
       ""},
      {"nothing compressed into something",
       [](packageSpec& s) { s.patches.push_back({.name = "_internal/core.fpk", .compressed = 0}); },
       "Update expansion limit or size mismatch."},
      {"full package missing a listed file",
       [](packageSpec& s) { s.add("_internal/missing.dll", "m", false); },
       "The full update package is incomplete."},
      {"the same as a delta package",
       [](packageSpec& s) {
         // The same gap as in the row above; the base version turns it from an incomplete package
         // into a valid delta.
         s.add("_internal/missing.dll", "m", false);
         s.description["base_version"] = "6.6.0";
       },
       ""},
      // Unexpected entries and conflicting paths.
      {"entry not listed", [](packageSpec& s) { s.archiveOnly("_internal/stray.dll"); },
       "Unexpected update archive file."},
      {"entry listed in another case",
       [](packageSpec& s) {
         // Entries are matched to the listing by exact name, although duplicates are found without
         // regard to case.
         s.add("_internal/a.dll", "a", false);
         s.archiveOnly("_internal/A.dll", "a");
       },
       "Unexpected update archive file.", true},
      {"lib beside lib/x.pyd",
       [](packageSpec& s) {
         // One path would have to be both a file and a folder when the update is laid out.
         s.add("_internal/lib", "file");
         s.add("_internal/lib/x.pyd", "module");
       },
       "Conflicting update file paths."},
      {"Lib beside lib/sub/x.pyd",
       [](packageSpec& s) {
         // The clash must also be found across letter case, with a folder two levels above the
         // file, and when the file is listed but not archived.
         s.add("_internal/Lib", "file", false);
         s.add("_internal/lib/sub/x.pyd", "module");
       },
       "Conflicting update file paths.", true},
      {"com10 and console.txt",
       [](packageSpec& s) {
         // Both names merely begin like the reserved device names com1 and con, so they must pass,
         // while con.txt above is refused.
         s.add("_internal/com10", "c");
         s.add("_internal/console.txt", "c");
       },
       ""},
  };
  // A fresh package per row keeps one row's change from leaking into the next.
  for (const auto& r : rows) {
    packageSpec spec = r.delta ? deltaPackage() : fullPackage();
    r.change(spec);
    const auto got = inspect(build(spec));
    // A null error means that any message will do, as the text comes from the JSON reader.
    if (r.error == nullptr) {
      EXPECT_NE(got.error, "") << r.what;
    } else {
      EXPECT_EQ(got.error, r.error) << r.what;
    }
  }
}

// The release's "6.7" does not match a package's "6.7.0", although the base version row treats
// those two as equal.
TEST(InspectUpdatePackage, ComparesTheVersionTextExactly) {
  EXPECT_EQ(inspect(build(fullPackage()), "6.7").error, "Invalid POS update package identity.");
  EXPECT_EQ(inspect(build(fullPackage()), "6.7.0").error, "");
}

}  // namespace
}  // namespace talvek
