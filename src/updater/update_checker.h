#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/build_info.h"
#include "base/error.h"
#include "updater/pos_updater.h"
#include "updater/release_manifest.h"
#include "updater/update_download.h"
#include "updater/update_progress.h"

namespace talvek {

// A failed download is retried automatically only after this pause.
inline constexpr std::chrono::minutes updateRetryPause{5};

struct updaterSettings {
  std::string key = updatePublicKey;   // verifies release manifests
  std::filesystem::path trustedRoots;  // PEM roots trusted for downloads besides the system's
  updateClock now = &std::chrono::system_clock::now;
  std::string updateCacheBinding;  // the --update-cache folder, as given; empty for none
};

// Receives the results of the online update checks, downloads a newer release in the
// background and queues it in the update cache; its progress is what the interface
// shows. Thread-safe; the download runs on a thread of its own, one at a time.
class updateChecker final : public posUpdater {
 public:
  // The initial state: "error" when the install root has no usable update cache, "ready"
  // when a newer release is queued, "error" when last-error.json names a failed release,
  // else "idle". The downloader defaults to the real one for the cache.
  updateChecker(std::filesystem::path root, updaterSettings settings = {},
                std::unique_ptr<updateDownloader> downloader = nullptr);
  // Stops a running download and waits for its thread.
  ~updateChecker() override;
  updateChecker(const updateChecker&) = delete;
  updateChecker& operator=(const updateChecker&) = delete;

  // After every manifest that was fetched and verified: its two texts as received, the
  // release it offers when that is newer than this launcher (else none), and whether a
  // person asked for the check.
  void consider(std::string_view manifest, std::string_view signature,
                const std::optional<releaseInfo>& newer, bool manual) override;
  // When the manifest could not be fetched or verified.
  void checkFailed(const error& failure) override;
  // A copy of the current progress.
  updateProgress state() override;
  // Cancels a running download; its partial file stays for a later attempt.
  void stop();

 private:
  friend class updateCounter;
  void runDownload(std::stop_token stop, updateEnvelope envelope, releaseInfo release);
  void setError(std::string version, std::string message, std::string failure);

  std::mutex mu_;
  std::filesystem::path root_;
  std::filesystem::path cache_;  // empty: no automatic updates here
  updateProgress progress_;
  bool busy_ = false;
  std::optional<std::stop_source> cancel_;
  std::chrono::system_clock::time_point retryAfter_{};
  updaterSettings settings_;
  std::unique_ptr<updateDownloader> downloader_;
  std::jthread task_;
};

// The updater of an install root, as created at start-up.
std::unique_ptr<updateChecker> newUpdater(const std::filesystem::path& root,
                                          updaterSettings settings = {});

}  // namespace talvek
