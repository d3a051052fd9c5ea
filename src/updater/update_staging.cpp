#include "updater/update_staging.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/build_info.h"
#include "base/digest.h"
#include "base/zip_reader.h"
#include "package/package_integrity.h"
#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "updater/update_hash.h"
#include "updater/update_launcher.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

constexpr char integrityError[] = "An update file failed its integrity check.";
constexpr char progressText[] = "Preparing application files";
// The launcher's name while it is written; it gets its own name last of all.
constexpr char launcherPartName[] = "TALVEK POS.exe.part";
// Staging runs while the application is closed, so it may use every core (up to 8).
std::size_t stagingThreads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

// Creates target exclusively and copies at most file.Bytes + 1 bytes of from into it
// while hashing them; the file is flushed and closed before the count and digest are
// compared.
status copyHashed(byteReader& from, const fs::path& target, const packageFile& file) {
  auto created = platform::createNewFile(target);
  if (!created) return fail(created.error());
  sha256 digest;
  auto buffer = std::make_unique<char[]>(updateCopyBufferSize);
  const std::uint64_t limit = static_cast<std::uint64_t>(file.Bytes) + 1;
  std::uint64_t copied = 0;
  while (copied < limit) {
    const std::size_t want = std::min<std::uint64_t>(updateCopyBufferSize, limit - copied);
    auto n = from.read(std::span(buffer.get(), want));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    const std::string_view block(buffer.get(), *n);
    if (auto written = created->write(block); !written) return written;
    digest.update(block);
    copied += *n;
  }
  if (auto flushed = created->flush(); !flushed) return flushed;
  if (auto closed = created->close(); !closed) return closed;
  if (copied != static_cast<std::uint64_t>(file.Bytes) || digest.finishHex() != file.SHA256)
    return fail(integrityError);
  return {};
}

// An unchanged file of a delta package: the installed file, which must be exactly the
// base version's, linked into the stage (copied where linking fails).
status stageInstalledFile(const fs::path& installed, const fs::path& target,
                          const packageFile& file) {
  if (auto safe = updateSafeDirectory(installed.parent_path()); !safe) return safe;
  auto opened = openVerifiedFile(installed);
  if (!opened) return fail(opened.error());
  if (auto hashed = hashUpdateReader(*opened, file.SHA256, file.Bytes); !hashed) return hashed;
  std::error_code linkError;
  fs::create_hard_link(installed, target, linkError);
  if (!linkError) {
    // The link must name the file just hashed, which stays open and locked meanwhile.
    auto hashedFile = opened->identity();
    auto linked = platform::pathIdentity(target);
    if (!hashedFile || !linked || !linked->sameFile(*hashedFile)) return fail(integrityError);
    return {};
  }
  if (auto space = updateAvailableSpace(target.parent_path(), file.Bytes + updateCopySpaceMargin);
      !space)
    return space;
  return copyHashed(*opened, target, file);
}

struct stagingPlan {
  const fs::path& installRoot;
  const zipArchive& archive;
  const inspectedUpdate& inspected;
};

struct stagedFile {
  std::string path;
  packageFile file;
  fs::path target;
};

status stageFile(const stagingPlan& plan, const stagedFile& staged) {
  const auto& [path, file, target] = staged;
  if (auto folder = platform::createPrivateFolder(target.parent_path()); !folder) return folder;
  const auto entry = plan.inspected.entries.find(path);
  if (entry == plan.inspected.entries.end())
    return stageInstalledFile(plan.installRoot / platform::pathFromUTF8(path), target, file);
  auto reader = plan.archive.openEntry(*entry->second);
  if (!reader) return fail(reader.error());
  return copyHashed(**reader, target, file);
}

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

// Stages the files on one thread per core: copying, hashing and waiting for the disk overlap,
// and the unchanged files of a delta package are hashed side by side. Progress is
// reported on the calling thread after each file. The first error in the files' order
// decides; no file after a failure is started.
status stageFiles(const stagingPlan& plan, const std::vector<stagedFile>& files, std::int64_t total,
                  std::int64_t& done, const stageProgress& progress) {
  std::mutex mu;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t finished = 0;
  std::int64_t finishedBytes = done;
  std::vector<std::optional<error>> failures(files.size());
  bool failed = false;
  auto work = [&] {
    std::unique_lock lock(mu);
    while (next < files.size() && !failed) {
      const std::size_t index = next++;
      lock.unlock();
      status staged = stageFile(plan, files[index]);
      lock.lock();
      if (!staged) {
        failures[index] = staged.error();
        failed = true;
      }
      ++finished;
      finishedBytes += files[index].file.Bytes;
      changed.notify_all();
    }
  };
  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < std::min(stagingThreads(), files.size()); ++i)
    workers.emplace_back(work);
  // The calling thread reports, outside the lock, until every started file has ended.
  std::size_t reported = 0;
  for (std::unique_lock lock(mu);;) {
    auto ended = [&] { return finished == next && (next == files.size() || failed); };
    changed.wait(lock, [&] { return finished > reported || ended(); });
    const std::size_t now = finished;
    const std::int64_t bytes = finishedBytes;
    const bool last = ended();
    lock.unlock();
    for (; reported < now; ++reported) {
      if (progress) progress(progressText, stagePercent(bytes, total));
    }
    if (last) break;
    lock.lock();
  }
  workers.clear();
  done = finishedBytes;
  for (const auto& failure : failures) {
    if (failure) return fail(*failure);
  }
  return {};
}

}  // namespace

int stagePercent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 75;
  return static_cast<int>(10 + done * 65 / total);
}

result<updatePackage> stageUpdatePackage(const fs::path& installRoot, const fs::path& stage,
                                         platform::file& archive, const releaseInfo& release,
                                         const stageProgress& progress) {
  if (auto hashed = hashUpdateReader(archive, release.sha256, release.bytes); !hashed)
    return fail(hashed.error());
  auto zip = zipArchive::open(archive, static_cast<std::uint64_t>(release.bytes));
  if (!zip) return fail(zip.error());
  auto inspected = inspectUpdatePackage(*zip, release.version);
  if (!inspected) return fail(inspected.error());
  if (auto ready = checkStaging(installRoot, stage, *inspected); !ready) return fail(ready.error());
  if (auto made = platform::createFolder(stage); !made) return fail(made.error());

  const updatePackage& description = inspected->description;
  // The largest files first, so that the threads finish together; the launcher last, so
  // that its presence means every other file is complete.
  std::vector<stagedFile> order;
  for (const auto& [path, file] : description.files) {
    if (path != updateLauncherName)
      order.push_back({path, file, stage / platform::pathFromUTF8(path).make_preferred()});
  }
  std::ranges::stable_sort(order, std::greater{}, [](const stagedFile& f) { return f.file.Bytes; });
  const stagingPlan plan{installRoot, *zip, *inspected};
  const fs::path launcherPart = stage / launcherPartName;
  const std::int64_t total = totalBytes(description);
  std::int64_t done = 0;
  if (auto staged = stageFiles(plan, order, total, done, progress); !staged)
    return fail(staged.error());
  const stagedFile launcherFile{std::string(updateLauncherName),
                                description.files.at(std::string(updateLauncherName)),
                                launcherPart};
  if (auto staged = stageFiles(plan, {launcherFile}, total, done, progress); !staged)
    return fail(staged.error());
  if (auto launcher = updateX86Launcher(launcherPart); !launcher) return fail(launcher.error());
  if (auto runnable = makeRunnable(launcherPart); !runnable) return fail(runnable.error());
  if (auto named = platform::renameReplacing(launcherPart,
                                             stage / platform::pathFromUTF8(updateLauncherName));
      !named)
    return fail(named.error());
  return description;
}

}  // namespace talvek
