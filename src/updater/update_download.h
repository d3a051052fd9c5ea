#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "platform/file.h"
#include "platform/http_client.h"
#include "updater/queued_update.h"
#include "updater/release_manifest.h"

namespace talvek {

// The clock of the updater: the time a download is accepted at, and the checks of it.
using updateClock = std::chrono::system_clock::time_point (*)();

// Free space kept beyond the bytes still to download.
inline constexpr std::int64_t updateSpaceMargin = 16777216;

// The download of a release into the update cache, as the updater sees it.
class downloadProgress {
 public:
  virtual ~downloadProgress() = default;
  // The transfer starts with offset bytes already present.
  virtual void resumedAt(std::int64_t offset) = 0;
  // count more bytes were written.
  virtual void written(std::size_t count) = 0;
  // Every byte has arrived; the checks begin.
  virtual void verifying() = 0;
};

class updateDownloader {
 public:
  virtual ~updateDownloader() = default;
  // Downloads, verifies and queues the release offered by the envelope. A stop request
  // ends it with an error and leaves the partial download for a later attempt.
  virtual status download(std::stop_token stop, const updateEnvelope& envelope,
                          const releaseInfo& release, downloadProgress& progress) = 0;
};

// The HTTP options of a download: proxy from the environment, at most 4 redirects, each
// to https without user information, 30 seconds for headers, 6 hours in all.
platform::httpOptions downloadHTTPOptions(const std::filesystem::path& trustedRoots,
                                          std::stop_token stop);

// Opens download.part for writing at offset, refusing links, folders and files with
// more than one name ("Linked update downloads are not allowed."). With an offset the
// file must be exactly that long ("The partial update changed during download."); at 0
// it is emptied.
result<platform::file> openUpdateDownload(const std::filesystem::path& path, std::int64_t offset);

// Downloads into the update cache folder of an install root: download.part (resumed
// when download.json names the same release), verified by SHA-256 and by the package
// or setup checks, moved to release.zip and queued in pending.json. The manifest must
// still be valid when the download is accepted, by the clock now.
class releaseDownloader final : public updateDownloader {
 public:
  releaseDownloader(std::filesystem::path cache, std::filesystem::path root, std::string key,
                    std::filesystem::path trustedRoots,
                    updateClock now = &std::chrono::system_clock::now);

  status download(std::stop_token stop, const updateEnvelope& envelope, const releaseInfo& release,
                  downloadProgress& progress) override;

 private:
  std::int64_t resumeOffset(const releaseInfo& release) const;
  status verifyDownload(const releaseInfo& release) const;

  std::filesystem::path cache_;
  std::filesystem::path root_;
  std::string key_;
  std::filesystem::path trustedRoots_;
  updateClock now_;
};

}  // namespace talvek
