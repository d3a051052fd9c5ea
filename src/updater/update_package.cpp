/*
 * Decides whether a zip archive is an acceptable update for a given release and returns its
 * decoded description with a table of its entries. inspectUpdatePackage runs the rules in order
 * and stops at the first failure: the archive's directory is checked first, then update.json is
 * the one entry unpacked, and its manifest is compared with the directory. The sizes compared are
 * those the directory declares; the hashes are checked for form only, not against content. Later
 * rules rely on earlier ones, so the order matters.
 */
#include "updater/update_package.h"

#include <unordered_set>

#include "base/digest.h"
#include "base/json_record.h"
#include "base/lower_case.h"
#include "updater/release_version.h"
#include "updater/update_file_name.h"

namespace talvek {
namespace {

constexpr std::size_t manifestLimit = 8192;

// Rules 1 and 2: the entry count, each entry's type, name and uniqueness.
result<std::unordered_map<std::string, const zipEntry*>> entryTable(const zipArchive& archive) {
  const auto& entries = archive.entries();
  if (entries.size() < 2 || entries.size() > updateEntryLimit)
    return fail("Update archive has an invalid file count.");
  std::unordered_map<std::string, const zipEntry*> table;
  std::unordered_set<std::string> folded;
  // The table points into the archive's own entries, so it can be used only as long as the archive
  // lives.
  for (const zipEntry& entry : entries) {
    if (!entry.isRegular())
      return fail("Update archives cannot contain directories, links or special files.");
    if (entry.name != updateDescriptionName && !updateFileName(entry.name))
      return fail("Unsafe update archive entry: " + entry.name);
    // Compared in lower case, because "A.dll" and "a.dll" would be one file on a file system that
    // ignores case.
    if (!folded.insert(lowerCaseText(entry.name)).second)
      return fail("Duplicate update archive entry.");
    table.emplace(entry.name, &entry);
  }
  return table;
}

// Rules 3 to 5: update.json, bounded before it is read, decoded strictly.
result<updatePackage> readDescription(
    const zipArchive& archive, const std::unordered_map<std::string, const zipEntry*>& table) {
  const auto found = table.find(std::string(updateDescriptionName));
  // The declared size is tested first, so an oversized description is refused before its entry is
  // opened.
  if (found == table.end() || found->second->uncompressedSize > updateDescriptionLimit)
    return fail("This release is not an automatic POS update package.");
  auto reader = archive.openEntry(*found->second);
  if (!reader) return fail("Invalid update package description.");
  // One byte more than the limit is asked for, so that a text which unpacks to more than it
  // declared is noticed and not silently cut.
  auto text = readAtMost(**reader, updateDescriptionLimit + 1);
  if (!text || text->size() > updateDescriptionLimit)
    return fail("Invalid update package description.");
  return readUpdatePackage(*text);
}

// Rules 6 to 8: what the package is and what it builds on.
status checkIdentity(const updatePackage& description, std::string_view releaseVersion) {
  if (description.format != updatePackageFormat || description.v != 1 ||
      description.version != releaseVersion || description.files.size() < 2 ||
      description.files.size() > manifestLimit)
    return fail("Invalid POS update package identity.");
  if (!description.files.contains(std::string(updateLauncherName)))
    return fail("The update launcher is missing.");
  if (description.delta()) {
    auto order = compareVersion(description.version, description.baseVersion);
    // Only 1, a version newer than its base, passes; an equal or older version and one that cannot
    // be compared are refused.
    if (!order || *order != 1) return fail("Invalid update base version.");
  }
  return {};
}

// Expects bytes to be 0 or more, which checkManifest has tested before; a negative value would
// turn into a huge one in the cast.
bool acceptableSizes(const zipEntry& entry, std::int64_t bytes) {
  if (entry.uncompressedSize != static_cast<std::uint64_t>(bytes)) return false;
  // Also keeps the division below from dividing by zero: an entry with no packed bytes may only be
  // an empty file.
  if (entry.compressedSize == 0) return entry.uncompressedSize == 0;
  // The division rounds down, so 1099 bytes unpacked from 100 count as a ratio of 10.
  return entry.uncompressedSize / entry.compressedSize <= updateExpansionRatioLimit;
}

// Rule 9: every listed file, against the archive's directory.
status checkManifest(const updatePackage& description,
                     const std::unordered_map<std::string, const zipEntry*>& table) {
  std::unordered_set<std::string> folded;
  std::int64_t total = 0;
  for (const auto& [path, file] : description.files) {
    if (!updateFileName(path) || !folded.insert(lowerCaseText(path)).second ||
        !isSha256Hex(file.SHA256) || file.Bytes < 0 || file.Bytes > updateExpandedLimit)
      return fail("Invalid update file manifest.");
    // Both the total so far and the new size are at most the limit here, so the sum is at most
    // twice the limit before it is tested.
    total += file.Bytes;
    if (total > updateExpandedLimit) return fail("Expanded update exceeds the safe package limit.");
    const auto entry = table.find(path);
    // A delta may list a file that the archive does not carry, while a full package must carry
    // each listed file.
    if (entry == table.end()) {
      if (!description.delta()) return fail("The full update package is incomplete.");
    } else if (!acceptableSizes(*entry->second, file.Bytes)) {
      return fail("Update expansion limit or size mismatch.");
    }
  }
  return {};
}

// Rule 11: no listed path may be a folder above another, in lower case.
status checkConflicts(const updatePackage& description) {
  std::unordered_set<std::string> paths;
  for (const auto& [path, file] : description.files) paths.insert(lowerCaseText(path));
  for (const std::string& path : paths) {
    // Walks up the folders of a path: for "a/b/c" it looks for "a/b" and then "a". Stopping at
    // slash 0 matters, since slash - 1 would wrap and the search would find the same slash again.
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (paths.contains(path.substr(0, slash))) return fail("Conflicting update file paths.");
    }
  }
  return {};
}

}  // namespace

// Decodes in two steps: the outer record puts "files" into a plain JSON object, then each of its
// members is decoded as a record of its own. Unknown members are refused at both levels. Only the
// form is checked here; the values are left to checkIdentity and checkManifest.
result<updatePackage> readUpdatePackage(std::string_view text) {
  auto value = parseFirstJSON(text, updateDescriptionLimit);
  if (!value) return fail(value.error());
  updatePackage description;
  jsonObject files;
  auto read = readJSONRecord(*value,
                             {{"format", description.format},
                              {"v", description.v},
                              {"version", description.version},
                              {"base_version", description.baseVersion},
                              {"files", files}},
                             unknownMembers::refuse);
  if (!read) return fail(read.error());
  for (const auto& [path, item] : files) {
    if (!item.is_object())
      return fail("JSON member " + jsonText(jsonValue("files." + path)) + " must be an object.");
    packageFile file;
    auto member = readJSONRecord(item, {{"SHA256", file.SHA256}, {"Bytes", file.Bytes}},
                                 unknownMembers::refuse);
    if (!member) return fail(member.error());
    description.files.insert_or_assign(path, std::move(file));
  }
  return description;
}

result<inspectedUpdate> inspectUpdatePackage(const zipArchive& archive,
                                             std::string_view releaseVersion) {
  auto table = entryTable(archive);
  if (!table) return fail(table.error());
  auto description = readDescription(archive, *table);
  if (!description) return fail(description.error());
  if (auto s = checkIdentity(*description, releaseVersion); !s) return fail(s.error());
  if (auto s = checkManifest(*description, *table); !s) return fail(s.error());
  // Rule 10, the reverse of the manifest check: an entry that the description does not list is
  // refused, so nothing unlisted travels along.
  for (const zipEntry& entry : archive.entries()) {
    if (entry.name != updateDescriptionName && !description->files.contains(entry.name))
      return fail("Unexpected update archive file.");
  }
  if (auto s = checkConflicts(*description); !s) return fail(s.error());
  // The table is moved out with the description, and its pointers still refer to the caller's
  // archive.
  return inspectedUpdate{std::move(*description), std::move(*table)};
}

}  // namespace talvek
