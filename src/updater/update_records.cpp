/*
 * Reads and writes small JSON records and checks the folder and the disk space they depend on. A
 * write first walks the folder and its parents with updateSafeDirectory and then replaces the file
 * atomically. A read goes through a verified file, collects at most updateRecordLimit bytes and
 * only then parses them into the caller's members.
 */
#include "updater/update_records.h"

#include <string>

#include "base/path_clean.h"
#include "package/package_integrity.h"
#include "platform/atomic_file.h"
#include "platform/disk_space.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace talvek {

result<std::filesystem::path> absoluteUpdatePath(const std::filesystem::path& path) {
  std::error_code failed;
  auto absolute = std::filesystem::absolute(path, failed);
  if (failed) return fail(failed.message(), failed.value());
  return platform::pathFromUTF8(cleanPath(platform::utf8FromPath(absolute)));
}

status updateSafeDirectory(const std::filesystem::path& folder) {
  // Made absolute so that the walk reaches the root: a relative "updates" would have an empty
  // parent and end after one step.
  auto path = absoluteUpdatePath(folder);
  if (!path) return fail(wrap("Update folder is unavailable", path.error()));
  for (;;) {
    auto identity = platform::pathIdentity(*path);
    if (!identity) return fail(wrap("Update folder is unavailable", identity.error()));
    if (identity->kind != platform::fileKind::folder)
      return fail("Linked update folders are not allowed.");
    auto parent = path->parent_path();
    // The root is its own parent, which ends the walk once the root itself has been checked.
    if (parent == *path || parent.empty()) return {};
    *path = std::move(parent);
  }
}

status updateSpaceRule(std::uint64_t available, std::int64_t needed) {
  // Needing nothing is accepted at once, which also keeps a negative number away from the cast to
  // unsigned.
  if (needed <= 0 || available >= static_cast<std::uint64_t>(needed)) return {};
  std::uint64_t shortfall = static_cast<std::uint64_t>(needed) - available;
  // Rounds up: a shortfall of 1 byte gives 1048576 / 1048576 = 1, and one of 1048577 gives 2097152
  // / 1048576 = 2.
  std::uint64_t mebibytes = (shortfall + 1048575) / 1048576;
  return fail("Free at least " + std::to_string(mebibytes) + " MB on this drive for the update.");
}

status updateAvailableSpace(const std::filesystem::path& path, std::int64_t needed) {
  auto available = platform::availableBytes(path);
  if (!available) return fail(available.error());
  return updateSpaceRule(*available, needed);
}

status writeUpdateJSON(const std::filesystem::path& path, const nlohmann::json& value) {
  std::string text = jsonText(value);
  auto folder = path.parent_path();
  // A bare file name has no parent path, so the current folder is checked in its place.
  if (auto safe = updateSafeDirectory(folder.empty() ? "." : folder); !safe) return safe;
  return platform::replaceFileAtomically(path, text);
}

status readUpdateJSON(const std::filesystem::path& path,
                      std::initializer_list<jsonMember> members) {
  // A writer replacing the record holds it for a moment (on Windows that refuses opens).
  auto opened = platform::retryWhileInUse([&] { return openVerifiedFile(path); });
  if (!opened) return fail(opened.error());
  std::string text;
  char buffer[65536];
  for (;;) {
    auto got = opened->read(buffer);
    // Tested before appending, so text never grows past the limit; a record of exactly 2097151
    // bytes still passes.
    if (!got || text.size() + *got > updateRecordLimit)
      return fail("Update metadata is too large.");
    // Zero bytes read means the end of the file.
    if (*got == 0) break;
    text.append(buffer, *got);
  }
  auto value = parseJSON(text, updateRecordLimit);
  if (!value) return fail(value.error());
  return readJSONRecord(*value, members);
}

}  // namespace talvek
