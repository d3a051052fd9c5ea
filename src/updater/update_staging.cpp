#include "updater/update_staging.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/build_info.h"
#include "base/zip_reader.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "updater/update_hash.h"
#include "updater/update_launcher.h"
#include "updater/update_records.h"
#include "updater/update_stage_files.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// The launcher's name while it is written; it gets its own name last of all.
constexpr char launcherPartName[] = "TALVEK POS.exe.part";

// Everything before the first file is written: the package, its base and the room.
status checkStaging(const fs::path& installRoot, const fs::path& stage,
                    const inspectedUpdate& inspected) {
  const updatePackage& description = inspected.description;
  if (description.delta() && description.baseVersion != version)
    return fail(
        "This update needs a different installed POS version. Contact TALVEK for a full "
        "update.");
  if (auto safe = updateSafeDirectory(installRoot); !safe) return safe;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(stage, ec).type();
  if (type == fs::file_type::none) return fail(ec.message(), ec.value());
  if (type != fs::file_type::not_found)
    return fail("An unfinished update staging folder already exists.");
  std::int64_t carried = 0;
  for (const auto& [path, file] : description.files) {
    if (inspected.entries.contains(path)) carried += file.Bytes;
  }
  return updateAvailableSpace(installRoot, updateStageSpaceMargin + carried);
}

// The staged launcher must run: a copy gets execute permission wherever it is readable
// (0700 on Linux for the owner's own copy, 0755 for a root helper's copy in a root-owned
// install root; on Windows this only keeps it writable). A link to the installed
// launcher, which runs already, keeps its mode, so that the install root stays
// unchanged.
status makeRunnable(const fs::path& launcher) {
  std::error_code ec;
  const fs::perms mode = fs::symlink_status(launcher, ec).permissions();
  fs::perms runnable = fs::perms::owner_exec;
  if ((mode & fs::perms::group_read) != fs::perms::none) runnable |= fs::perms::group_exec;
  if ((mode & fs::perms::others_read) != fs::perms::none) runnable |= fs::perms::others_exec;
  if (!ec && (mode & fs::perms::owner_exec) == fs::perms::none)
    fs::permissions(launcher, runnable, fs::perm_options::add, ec);
  if (ec) return fail(ec.message(), ec.value());
  return {};
}

std::int64_t totalBytes(const updatePackage& description) {
  std::int64_t total = 0;
  for (const auto& [path, file] : description.files) total += file.Bytes;
  return total;
}

// The largest files first, so that the threads finish together; the launcher last, under
// its temporary name.
std::vector<stagedFile> stagingOrder(const inspectedUpdate& inspected) {
  auto entryOf = [&](const std::string& path) -> const zipEntry* {
    const auto found = inspected.entries.find(path);
    return found == inspected.entries.end() ? nullptr : found->second;
  };
  std::vector<stagedFile> order;
  order.reserve(inspected.description.files.size());
  for (const auto& [path, file] : inspected.description.files) {
    if (path != updateLauncherName) order.push_back({path, &file, entryOf(path), path});
  }
  std::ranges::stable_sort(order, std::greater{},
                           [](const stagedFile& f) { return f.file->Bytes; });
  const auto launcher = inspected.description.files.find(std::string(updateLauncherName));
  order.push_back({launcher->first, &launcher->second, entryOf(launcher->first), launcherPartName});
  return order;
}

}  // namespace

int stagePercent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 75;
  return static_cast<int>(10 + done * 65 / total);
}

result<updatePackage> stageUpdatePackage(const fs::path& installRoot, const fs::path& stage,
                                         platform::file& archive, const releaseInfo& release,
                                         const stageProgress& progress) {
  // The archive's digest is checked on a thread of its own while the same bytes are
  // inspected and the unchanged installed files are hashed; nothing is written, and no
  // other error reported, before it has passed. The check reads through the file's
  // position; the ZIP reader reads at offsets only, so they do not meet.
  status archiveChecked;
  std::jthread checking(
      [&] { archiveChecked = hashUpdateReader(archive, release.sha256, release.bytes); });
  auto zip = zipArchive::open(archive, static_cast<std::uint64_t>(release.bytes));
  result<inspectedUpdate> inspected = zip ? inspectUpdatePackage(*zip, release.version)
                                          : result<inspectedUpdate>(fail(zip.error()));
  status ready = inspected ? checkStaging(installRoot, stage, *inspected) : fail(inspected.error());
  std::optional<stagedFileWriter> files;
  if (ready) files.emplace(installRoot, stage, *zip, stagingOrder(*inspected));
  checking.join();
  if (!archiveChecked) return fail(archiveChecked.error());
  if (!ready) return fail(ready.error());
  if (auto made = platform::createFolder(stage); !made) return fail(made.error());
  const updatePackage& description = inspected->description;
  if (auto staged = files->finish(totalBytes(description), progress); !staged)
    return fail(staged.error());
  const fs::path launcherPart = stage / launcherPartName;
  if (auto launcher = updateX86Launcher(launcherPart); !launcher) return fail(launcher.error());
  if (auto runnable = makeRunnable(launcherPart); !runnable) return fail(runnable.error());
  if (auto named = platform::renameReplacing(launcherPart,
                                             stage / platform::pathFromUTF8(updateLauncherName));
      !named)
    return fail(named.error());
  return description;
}

}  // namespace talvek
