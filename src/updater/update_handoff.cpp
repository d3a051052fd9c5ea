/*
 * Hands a queued update over to a helper, a copy of the launcher that runs from the cache.
 * startPendingUpdate places the copy, checks its digest, writes the install plan, starts the
 * helper and waits until it confirms. The order matters: the copy is locked before its last check
 * and stays locked through the start, and the plan is on disk before the helper runs. A fresh
 * token ties the plan, the command line and the confirmation together.
 */
#include "updater/update_handoff.h"

#include <memory>
#include <span>
#include <system_error>
#include <thread>

#include "base/nonce.h"
#include "base/path_clean.h"
#include "platform/atomic_file.h"
#include "platform/current_process.h"
#include "platform/path_text.h"
#include "updater/company_folder.h"
#include "updater/install_plan.h"
#include "updater/queued_update.h"
#include "updater/update_cache.h"
#include "updater/update_child.h"
#include "updater/update_hash.h"
#include "updater/update_image.h"
#include "updater/update_permissions.h"
#include "updater/update_profile.h"
#include "updater/update_records.h"
#include "updater/update_rollback.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

constexpr auto helperReadyPoll = std::chrono::milliseconds(50);

// The launcher the helper is copied from: the install root's, or during recovery the one
// the interrupted update kept in its backup folder.
fs::path sourceLauncher(const fs::path& root, const releaseInfo& release, bool recovery) {
  fs::path installed = root / "TALVEK POS.exe";
  if (!recovery) return installed;
  fs::path backup = root /
                    (setupRelease(release) ? ".talvek-setup-backup" : ".talvek-update-backup") /
                    "TALVEK POS.exe";
  // Only a regular file counts as the kept launcher. If the backup is missing or is something
  // else, such as a folder, the installed launcher is used.
  auto identity = platform::pathIdentity(backup);
  return identity && identity->kind == platform::fileKind::regular ? backup : installed;
}

// Copies the source into a new "installer-*.tmp" in the cache, flushed and closed, and
// gives its path; on failure nothing stays behind.
result<fs::path> writeHelperCopy(const fs::path& source, const fs::path& cache) {
  auto from = openUpdateImage(source);
  if (!from) return fail(from.error());
  // Created in the helper's own folder, so that the later rename stays within one file system and
  // can replace the helper in a single step.
  auto copy = platform::createTemporaryFile(cache, "installer-");
  if (!copy) return fail(copy.error());
  auto buffer = std::make_unique<char[]>(updateCopyBufferSize);
  status done;
  // A read of zero bytes is the end of the source. A failed read or write leaves the loop with the
  // error in done, and the steps below then skip to the removal.
  for (;;) {
    auto n = from->read(std::span(buffer.get(), updateCopyBufferSize));
    if (!n) {
      done = fail(n.error());
      break;
    }
    if (*n == 0) break;
    done = copy->handle.write(std::string_view(buffer.get(), *n));
    if (!done) break;
  }
  (void)from->close();
  if (done) done = copy->handle.flush();
  // Closed after a failure too, as the file is removed below. An error from closing is reported
  // only when nothing failed earlier, so the first cause is kept.
  status closed = copy->handle.close();
  if (done && !closed) done = closed;
  // The helper runs from here: on Linux it needs its execute permission.
  if (done) {
    std::error_code ec;
    fs::permissions(copy->path, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec) done = fail(ec.message(), ec.value());
  }
  if (!done) {
    (void)platform::removeFile(copy->path);
    return fail(done.error());
  }
  return copy->path;
}

// Places a helper copy of the source unless the one in the cache already has its digest.
status placeHelper(const fs::path& source, const fs::path& helper, const std::string& digest) {
  // A missing or unreadable helper gives no digest and is treated like one with the wrong content:
  // a new copy is made.
  if (auto current = updateDigest(helper); current && *current == digest) return {};
  auto written = writeHelperCopy(source, helper.parent_path());
  if (!written) return fail(written.error());
  auto renamed =
      retryUpdateFileSharing([&] { return platform::renameReplacing(*written, helper); });
  if (!renamed) {
    (void)platform::removeFile(*written);
    return fail(wrap("The update helper could not be placed in the cache", renamed.error()));
  }
  return {};
}

// The updated application's arguments: every "--data" value absolute, the default
// company when there is none, then the cache binding.
result<std::vector<std::string>> updatedAppArguments(std::vector<std::string> args,
                                                     const fs::path& cache) {
  bool data = false;
  // Arguments are read as an option followed by its value, except "--choose-workspace", which
  // stands alone. With "--choose-workspace --data shop", the first is passed over, then "shop" is
  // made absolute and skipped as a value. The loop ends before the last argument, so there is
  // always a value at i + 1.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--choose-workspace") continue;
    if (args[i] == "--data") {
      data = true;
      std::error_code ec;
      // A relative folder would depend on the working directory of the process that later starts
      // the application.
      fs::path absolute = fs::absolute(platform::pathFromUTF8(args[i + 1]), ec);
      if (ec) return fail(ec.message(), ec.value());
      args[i + 1] = cleanPath(platform::utf8FromPath(absolute));
    }
    ++i;
  }
  if (!data) {
    auto company = updateDefaultCompany();
    if (!company) return fail(company.error());
    args.push_back("--data");
    args.push_back(platform::utf8FromPath(*company));
  }
  args.push_back("--update-cache");
  args.push_back(platform::utf8FromPath(cache));
  return args;
}

// A file that is missing or cannot be read means "not yet". A confirmation left from an earlier
// hand-off carries another token and does not count.
bool helperConfirmed(const fs::path& cache, const std::string& token) {
  std::string confirmed;
  return readUpdateJSON(cache / helperReadyFileName, {{"token", confirmed}}) && confirmed == token;
}

}  // namespace

// Gives false when there is no cache or no queued release, true once the helper has confirmed, and
// an error when a hand-off was due but failed.
result<bool> startPendingUpdate(const fs::path& root, const std::vector<std::string>& args,
                                bool recovery, const handoffSettings& settings) {
  auto cacheFolder = updateCache(root, settings.updateCacheBinding);
  if (!cacheFolder) return false;
  const fs::path& cache = *cacheFolder;
  queuedUpdate queued = recovery ? readQueuedUpdate(cache, root, settings.key, settings.now())
                                 : readPending(cache, root, settings.key, settings.now());
  if (!queued.release) return false;
  const releaseInfo& release = *queued.release;
  if (!acceptedUpdateLaunchArguments(args)) return fail("Unsupported update launch arguments.");

  fs::path source = sourceLauncher(root, release, recovery);
  auto digest = updateDigest(source);
  if (!digest) return fail(digest.error());
  fs::path helper = cache / helperCopyName;
  // A recovery may only go on with the launcher that the interrupted update used, so its digest
  // must equal the one in the old plan. This is checked before the new plan is written to the same
  // cache.
  if (recovery) {
    auto old = readInstallPlan(cache);
    if (!old || old->helperSHA != *digest)
      return fail("Interrupted update recovery identity is invalid.");
  }
  if (auto placed = placeHelper(source, helper, *digest); !placed) return fail(placed.error());
  // Read back from the disk, whether the helper was copied just now or was already there.
  auto placedDigest = updateDigest(helper);
  if (!placedDigest)
    return fail(
        wrap("The installer copy could not be read for verification", placedDigest.error()));
  if (*placedDigest != *digest) return fail("The installer copy did not pass verification.");

  // Held until the helper has confirmed (or the hand-off failed): nobody can swap the
  // helper between its verification and its start.
  auto folders = lockUpdateImageAncestry(helper);
  if (!folders) return fail(folders.error());
  auto held = openUpdateImage(helper);
  if (!held) return fail(wrap("The verified installer copy could not be locked", held.error()));
  // Hashes through the handle that stays open, because the file behind the path could have changed
  // between the digest above and the lock.
  auto intact = retryUpdateFileSharing([&]() -> status {
    auto identity = held->identity();
    if (!identity) return fail(identity.error());
    return hashUpdateReader(*held, *digest, static_cast<std::int64_t>(identity->size));
  });
  if (!intact)
    return fail(wrap("The locked installer copy did not pass verification", intact.error()));

  auto token = newNonce();
  if (!token) return fail(token.error());
  auto appArgs = updatedAppArguments(args, cache);
  if (!appArgs) return fail(appArgs.error());
  auto sid = updateCurrentSID();
  if (!sid) return fail(sid.error());
  std::uint32_t pid = platform::currentProcessId();
  // Carries what the command line does not: the environment, the user's SID and the arguments for
  // the updated application. The digest in it is the one that a later recovery compares.
  updateInstallPlan plan{captureUpdateEnvironment(),
                         *sid,
                         platform::utf8FromPath(root),
                         *token,
                         *digest,
                         pid,
                         *appArgs,
                         settings.dark};
  if (auto written = writeInstallPlan(cache, plan); !written) return fail(written.error());

  auto needs = updateNeedsElevation(root);
  if (!needs) return fail(needs.error());
  std::vector<std::string> helperArgs = {"--apply-pos-update", platform::utf8FromPath(root), *token,
                                         std::to_string(pid), platform::utf8FromPath(cache)};
  // A setup release is started elevated even when the root itself would not need it.
  if (setupRelease(release) || *needs) {
    if (auto launched = launchElevatedUpdate(helper, helperArgs, settings.elevation); !launched)
      return fail(launched.error());
  } else if (auto launched = launchUpdateChild(helper, helperArgs); !launched) {
    return fail(launched.error());
  }

  const auto giveUp = std::chrono::steady_clock::now() + settings.helperReadyLimit;
  // Looks for the confirmation before the time, so even a limit of zero allows one look. The locks
  // on the helper and its folders are released on return, after the confirmation or the timeout.
  for (;;) {
    if (helperConfirmed(cache, *token)) return true;
    if (std::chrono::steady_clock::now() >= giveUp) break;
    std::this_thread::sleep_for(helperReadyPoll);
  }
  return fail("The update installer could not start. The current version is still available.");
}

}  // namespace talvek
