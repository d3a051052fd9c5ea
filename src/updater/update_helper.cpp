/*
 * Carries out a queued update from the helper copy in the update cache while the application that
 * started it closes. The checks come first and fill one hold with the plan, the release, the open
 * archive and the parent process, which the later steps use instead of looking them up again. Then
 * the user is retained, the install presence taken and the readiness file written, in that order.
 * The window's work waits for the application, hashes the archive again and applies it; a failure
 * there is recorded and, where the root allows it, the previous version is reopened.
 */
#include "updater/update_helper.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>

#include "base/build_info.h"
#include "base/path_clean.h"
#include "base/scope_exit.h"
#include "base/zip_reader.h"
#include "package/package_integrity.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/update_process.h"
#include "platform/update_user_display.h"
#include "updater/install_plan.h"
#include "updater/queued_update.h"
#include "updater/setup_rollback.h"
#include "updater/update_apply.h"
#include "updater/update_cache.h"
#include "updater/update_child.h"
#include "updater/update_hash.h"
#include "updater/update_image.h"
#include "updater/update_journal.h"
#include "updater/update_package.h"
#include "updater/update_presence.h"
#include "updater/update_profile.h"
#include "updater/update_records.h"
#include "updater/update_rollback.h"
#include "updater/update_user.h"

namespace talvek {
namespace {

using namespace std::chrono_literals;

// Has to match helperCopyName of the hand-off, since the helper refuses to run from any other
// path.
constexpr const char* helperName = "TALVEK POS Update.exe";

// Takes decimal digits only, up to the end of the text. "12a" stops short of the end, "-1" has a
// sign that an unsigned number does not accept and "4294967296" overflows 32 bits, so each gives
// no value, as empty text does.
std::optional<std::uint32_t> decimalID(std::string_view text) {
  std::uint32_t id = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || problem != std::errc() || end != text.data() + text.size()) return {};
  return id;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  return sameUpdatePath(platform::utf8FromPath(a), platform::utf8FromPath(b));
}

// The plan that the app wrote for these arguments.
result<updateInstallPlan> matchingPlan(const std::filesystem::path& cache,
                                       const std::filesystem::path& root, std::string_view token,
                                       std::uint32_t parent) {
  // An unreadable plan and a plan for another hand-off give the same error. The test for a missing
  // plan stands first because the others read its fields.
  auto plan = readInstallPlan(cache);
  if (!plan || !samePath(plan->root, root) || plan->token != token || plan->parent != parent ||
      token.size() != 32 || !acceptedUpdateLaunchArguments(plan->args)) {
    return fail("Invalid update installation plan.");
  }
  return plan;
}

// What the helper holds from its checks until it ends.
struct helperHold {
  updateInstallPlan plan;
  std::filesystem::path cache;
  std::filesystem::path root;
  std::string binding;  // the update cache binding of the fourth argument
  releaseInfo release;
  // Stays open from the first check to the installation, so the bytes hashed and the bytes applied
  // come from the same file.
  platform::file archive;
  // Opened while the application still runs. Its image is checked, its user captured and its end
  // awaited through this one object.
  platform::openedProcess parent;
};

// The checks before anything is touched: the arguments, the plan, the helper itself, the
// download and the app that started it.
result<helperHold> checkHandOff(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) {
    return fail("Invalid private update installer invocation.");
  }
  helperHold hold;
  hold.root = platform::pathFromUTF8(args[0]);
  auto parentID = decimalID(args[2]);
  // An elevated helper can have the approval program as its direct parent, so the process id need
  // not match there. The image and digest of the named process are still checked below.
  if (!parentID || (*parentID != platform::updateParentPID() && !platform::updateProcessElevated()))
    return fail("Installer parent binding failed.");
  if (args.size() == 4) hold.binding = args[3];
  auto cache = updateCache(hold.root, hold.binding);
  if (!cache) return fail(cache.error());
  hold.cache = *cache;
  auto plan = matchingPlan(hold.cache, hold.root, args[1], *parentID);
  if (!plan) return fail(plan.error());
  hold.plan = std::move(*plan);

  auto self = platform::executablePath();
  if (!self) return fail(self.error());
  if (!samePath(*self, hold.cache / helperName)) return fail("Invalid update helper location.");
  // The plan holds the digest of the launcher that was copied, so a helper file that was changed
  // or left from another version stops here.
  auto own = updateDigest(*self);
  if (!own)
    return fail(wrap("The running update helper could not be read for verification", own.error()));
  if (*own != hold.plan.helperSHA) return fail("Update helper integrity failed.");

  auto queued = readQueuedUpdate(hold.cache, hold.root, updatePublicKey);
  if (!queued.outcome) return fail(queued.outcome.error());
  hold.release = *queued.release;
  auto archive = openVerifiedFile(hold.cache / "release.zip");
  if (!archive) return fail(archive.error());
  hold.archive = std::move(*archive);
  std::string newLauncherSHA;
  // A setup release is not opened as a package, so newLauncherSHA stays empty for it. It also
  // stays empty when the package lists no launcher, and an empty digest is never accepted below.
  if (!setupRelease(hold.release)) {
    auto zip = zipArchive::open(hold.archive, static_cast<std::uint64_t>(hold.release.bytes));
    if (!zip) return fail(zip.error());
    auto inspected = inspectUpdatePackage(*zip, hold.release.version);
    if (!inspected) return fail(inspected.error());
    if (auto listed = inspected->description.files.find(std::string(updateLauncherName));
        listed != inspected->description.files.end()) {
      newLauncherSHA = listed->second.SHA256;
    }
  }

  auto parent = platform::updateProcessImage(*parentID);
  if (!parent) return fail(parent.error());
  hold.parent = std::move(*parent);
  if (!samePath(hold.parent.image, hold.root / updateLauncherName)) {
    return fail("Installer parent image mismatch.");
  }
  // Usually this equals the helper's own digest, because the helper is a copy of the launcher that
  // started it.
  auto parentSHA = updateDigest(hold.parent.image);
  if (!parentSHA) {
    return fail(wrap("The running POS launcher could not be read for update verification",
                     parentSHA.error()));
  }
  // An app that already is the new version started the helper to finish an update cut
  // short: the setup's state record or the package's manifest names its launcher.
  bool trusted =
      *parentSHA == *own ||
      (setupRelease(hold.release) ? setupRecoveryIdentity(hold.root, hold.release, *own, *parentSHA)
                                  : !newLauncherSHA.empty() && *parentSHA == newLauncherSHA);
  if (!trusted) return fail("Installer parent integrity mismatch.");
  return hold;
}

// The user who started the update, kept for every launch of this process.
status retainOriginalUser(const helperHold& hold) {
  // An archive release without a recorded user has nobody to retain. A setup release goes on even
  // with an empty userSID.
  if (!setupRelease(hold.release) && hold.plan.userSID.empty()) return {};
  if (!validUpdateEnvironment(hold.plan.userEnv)) {
    return fail("The original user's profile locations are invalid.");
  }
  auto user = platform::captureUpdateUser(hold.parent, hold.plan.userSID);
  if (!user) return fail(user.error());
  // A root helper updates an install root that its users run but cannot change.
  if (platform::updateProcessElevated()) platform::shareRootFoldersWithReaders(true);
  if (auto shown = platform::adoptUpdateUserDisplay(*user, hold.plan.userEnv); !shown)
    return fail(wrap("The update window could not use the user's display", shown.error()));
  // Kept until runUpdateHelper returns, which releases it on every path after this one.
  retainUpdateUser(std::move(*user), hold.plan.userEnv);
  return {};
}

// The window's work: the app ends, the download is checked again and applied.
status applyHandedOff(helperHold& hold, const stageProgress& progress) {
  progress("Waiting for TALVEK POS to close", 2);
  auto ended = platform::waitForProcessEnd(hold.parent, 30s);
  // A failed wait and 30 seconds without an end are treated alike, so nothing is replaced while
  // the application may still be using its files.
  if (!ended || !*ended) {
    return fail("The current POS window is still open. Reopen the app to retry the update.");
  }
  progress("Verifying the downloaded update", 4);
  // Time has passed since the first checks, so the content is hashed once more just before use.
  // This also leaves the archive at its start for the installation.
  if (auto checked = hashUpdateReader(hold.archive, hold.release.sha256, hold.release.bytes);
      !checked)
    return checked;
  return applyPOSUpdate(hold.plan, hold.cache, hold.release, hold.archive, progress,
                        launchUpdateChild);
}

}  // namespace

status runUpdateHelper(const std::vector<std::string>& args, updateHelperWindow& window) {
  auto hold = checkHandOff(args);
  if (!hold) return fail(hold.error());
  if (auto kept = retainOriginalUser(*hold); !kept) return kept;
  // Declared after the user is retained and run at the very end, so the relaunch at the bottom
  // still has that user.
  scopeExit released([] { releaseUpdateUser(); });

  auto taken = updatePresence(hold->root, hold->binding);
  if (!taken) return fail(taken.error());
  // Optional so that it can be given up before the previous version is started, not just at the
  // end of the function.
  std::optional<platform::installPresence> presence(std::move(*taken));
  // The application ends once it sees this token, so every check that can still refuse the update
  // has to come before it. A failure up to here leaves the application running.
  if (auto ready =
          writeUpdateJSON(hold->cache / "helper-ready.json", {{"token", hold->plan.token}});
      !ready)
    return ready;
  // From here on the app ends; what goes wrong is shown in the window.

  auto outcome =
      window.run(hold->release.version, hold->plan.dark,
                 [&](const stageProgress& progress) { return applyHandedOff(*hold, progress); });
  if (outcome) return {};
  (void)writeUpdateJSON(hold->cache / "last-error.json", {{"error", outcome.error().text},
                                                          {"version", hold->release.version},
                                                          {"sha256", hold->release.sha256}});
  // An install root left between states is recovered by the app's next start.
  if (auto journal = readUpdateJournal(hold->cache); journal && unfinishedUpdate(*journal)) {
    // pending.json stays in place, since recovery needs the queued release, and no old version is
    // started on a half-changed root.
    return {};
  }
  (void)platform::renameReplacing(hold->cache / "pending.json",
                                  hold->cache / "failed-pending.json");
  // The helper must no longer hold the presence when the previous version starts.
  presence.reset();
  (void)launchUpdateChild(hold->root / updateLauncherName, hold->plan.args);
  // A failed update also ends with success, because its error is already in last-error.json;
  // errors are returned only for what failed before the window.
  return {};
}

}  // namespace talvek
