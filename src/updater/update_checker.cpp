/*
 * Decides whether an offered release is downloaded and keeps the progress that state() hands out.
 * The constructor finds the cache folder and starts from a queued update or the last recorded
 * failure. consider() then starts at most one download at a time on a background thread, where
 * runDownload() reports through updateCounter and records the outcome. After construction,
 * progress, busy flag, retry time and stop source are used under mu_, which is not held during the
 * download itself.
 */
#include "updater/update_checker.h"

#include "updater/queued_update.h"
#include "updater/release_version.h"
#include "updater/update_cache.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

constexpr std::string_view keptMessage =
    "The previous POS version was kept. Check for updates to retry.";
constexpr std::string_view setupOnlyMessage =
    "This release can only be installed by the Windows setup.";

std::string readyMessage(std::string_view version) {
  return "Version " + std::string(version) + " is ready to install.";
}

struct lastError {
  std::string error, version, sha256;
};

// A record that cannot be read counts as no failure at all.
std::optional<lastError> readLastError(const std::filesystem::path& cache) {
  lastError record;
  if (!readUpdateJSON(
          cache / "last-error.json",
          {{"error", record.error}, {"version", record.version}, {"sha256", record.sha256}}))
    return std::nullopt;
  return record;
}

// Versions that cannot be compared count as not newer, so such a release is not downloaded.
bool newerThan(std::string_view first, std::string_view second) {
  auto order = compareVersion(first, second);
  return order && *order > 0;
}

}  // namespace

// Counts the bytes written by the download into the progress.
class updateCounter final : public downloadProgress {
 public:
  explicit updateCounter(updateChecker& updater) : updater_(updater) {}

  // Replaces the count, while written() adds to it: resuming at 4000 and then writing 1000 bytes
  // shows 5000.
  void resumedAt(std::int64_t offset) override {
    std::lock_guard lock(updater_.mu_);
    updater_.progress_.downloaded = offset;
  }
  void written(std::size_t count) override {
    std::lock_guard lock(updater_.mu_);
    updater_.progress_.downloaded += static_cast<std::int64_t>(count);
  }
  void verifying() override {
    std::lock_guard lock(updater_.mu_);
    updater_.progress_.stage = "verifying";
    updater_.progress_.message = "Verifying the downloaded update\u2026";
  }

 private:
  updateChecker& updater_;
};

updateChecker::updateChecker(std::filesystem::path root, updaterSettings settings,
                             std::unique_ptr<updateDownloader> downloader)
    : root_(std::move(root)), settings_(std::move(settings)), downloader_(std::move(downloader)) {
  progress_.message = "Updates are checked automatically.";
  // On failure cache_ stays empty, and consider() takes that as the sign to do nothing.
  auto cache = updateCache(root_, settings_.updateCacheBinding);
  if (!cache) {
    setError("", "Automatic updates are unavailable in this installation folder.",
             cache.error().text);
    return;
  }
  cache_ = *cache;
  // A downloader passed in is kept; the default one can be built only now, because it needs the
  // resolved cache folder.
  if (!downloader_)
    downloader_ = std::make_unique<releaseDownloader>(cache_, root_, settings_.key,
                                                      settings_.trustedRoots, settings_.now);
  // A queued update wins over a recorded failure. It is shown as complete, with the downloaded
  // count equal to the total.
  if (auto queued = readPending(cache_, root_, settings_.key, settings_.now()); queued.release) {
    progress_ = {"ready",
                 queued.release->version,
                 queued.release->bytes,
                 queued.release->bytes,
                 readyMessage(queued.release->version),
                 ""};
  } else if (auto failed = readLastError(cache_)) {
    setError(failed->version, std::string(keptMessage), failed->error);
  }
}

updateChecker::~updateChecker() { stop(); }

// Takes no lock itself: the constructor calls it before the object is shared, and consider() calls
// it with mu_ already held.
void updateChecker::setError(std::string version, std::string message, std::string failure) {
  progress_ = {"error", std::move(version), 0, 0, std::move(message), std::move(failure)};
}

// Returns a copy made under the lock, so a caller does not see a half-written progress.
updateProgress updateChecker::state() {
  std::lock_guard lock(mu_);
  return progress_;
}

void updateChecker::consider(std::string_view manifest, std::string_view signature,
                             const std::optional<releaseInfo>& newer, bool manual) {
  std::jthread finished;  // a previous task, joined after mu_ is released
  // Locals are destroyed in reverse order, so the lock has to be declared after finished for mu_
  // to be free when the old thread is joined.
  std::lock_guard lock(mu_);
  if (busy_ || cache_.empty()) return;
  // The pause after a failed download holds back automatic checks; a manual one goes ahead at
  // once.
  if (!manual && settings_.now() < retryAfter_) return;
  // An update that is ready to install gives way only to a newer one; the same version offered
  // again, or no release at all, leaves it in place.
  if (progress_.stage == "ready" && (!newer || !newerThan(newer->version, progress_.version)))
    return;
  if (!newer) {
    progress_ = {"current", "", 0, 0, "You have the current POS version.", ""};
    return;
  }
  if (!manual) {
    // A release that failed to install is not fetched again automatically. The digest decides, not
    // the version, so a rebuilt package under the same version is tried, and a manual check
    // retries even the same one.
    if (auto failed = readLastError(cache_); failed && failed->sha256 == newer->sha256) {
      setError(newer->version, std::string(keptMessage), failed->error);
      return;
    }
  }
  // Leaves the progress as it was when the offered release is not newer than the version constant.
  if (!newerThan(newer->version, version)) return;
#ifndef _WIN32
  if (newer->format == "inno-setup" || newer->format == "inno-setup-zip") {
    setError(newer->version, std::string(setupOnlyMessage), std::string(setupOnlyMessage));
    return;
  }
#endif
  finished = std::move(task_);
  busy_ = true;
  progress_ = {"downloading",
               newer->version,
               0,
               newer->bytes,
               "Downloading version " + newer->version + "\u2026",
               ""};
  updateEnvelope envelope{std::string(manifest), std::string(signature)};
  // The thread gets its own copies, since the text views and the release belong to the caller. If
  // it reports before this function returns, it waits for mu_.
  task_ = std::jthread([this, envelope = std::move(envelope), release = *newer](
                           std::stop_token stop) { runDownload(stop, envelope, release); });
  // A separate handle to the same stop state, so stop() does not have to touch task_.
  cancel_ = task_.get_stop_source();
}

void updateChecker::runDownload(std::stop_token stop, updateEnvelope envelope,
                                releaseInfo release) {
  updateCounter counter(*this);
  // Runs without mu_, so state() and stop() keep answering during a long download.
  status done = downloader_->download(stop, envelope, release, counter);
  std::lock_guard lock(mu_);
  busy_ = false;
  cancel_.reset();
  if (!done) {
    // Version and byte counts stay as they were, so the error still shows which release failed and
    // how far it got.
    retryAfter_ = settings_.now() + updateRetryPause;
    progress_.stage = "error";
    progress_.message = "The update will retry automatically.";
    progress_.error = done.error().text;
    return;
  }
  // Clears the pause from an earlier failure.
  retryAfter_ = {};
  progress_.stage = "ready";
  progress_.downloaded = release.bytes;
  progress_.message = readyMessage(release.version);
  progress_.error.clear();
}

// A failed check must not hide something more important: a running download, an update ready to
// install or an error already shown. Otherwise "offline" replaces the state.
void updateChecker::checkFailed(const error& failure) {
  std::lock_guard lock(mu_);
  if (busy_ || progress_.stage == "ready" || progress_.stage == "error") return;
  progress_ = {
      "offline",   "", 0, 0, "Could not check for updates. Checks will retry automatically.",
      failure.text};
}

// Only asks the download to end and returns without waiting; without a running download there is
// nothing to cancel.
void updateChecker::stop() {
  std::lock_guard lock(mu_);
  if (cancel_) cancel_->request_stop();
}

std::unique_ptr<updateChecker> newUpdater(const std::filesystem::path& root,
                                          updaterSettings settings) {
  return std::make_unique<updateChecker>(root, std::move(settings));
}

}  // namespace talvek
