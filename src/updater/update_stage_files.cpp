#include "updater/update_stage_files.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "base/digest.h"
#include "package/package_integrity.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "updater/update_hash.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

constexpr char integrityError[] = "An update file failed its integrity check.";
constexpr char progressText[] = "Preparing application files";

// Staging runs while the application is closed, so it may use every core (up to 8).
std::size_t threadCount() {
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

// An unchanged file of a delta package must be exactly the base version's: the installed
// file, opened and hashed, and kept open (and locked) until it is linked.
result<platform::file> openInstalledFile(const fs::path& installed, const packageFile& file) {
  if (auto safe = updateSafeDirectory(installed.parent_path()); !safe) return fail(safe.error());
  auto opened = openVerifiedFile(installed);
  if (!opened) return fail(opened.error());
  if (auto hashed = hashUpdateReader(*opened, file.SHA256, file.Bytes); !hashed)
    return fail(hashed.error());
  return opened;
}

// The checked installed file linked into the stage, or copied where linking fails.
status linkInstalledFile(const fs::path& installed, platform::file& opened, const fs::path& target,
                         const packageFile& file) {
  std::error_code linkError;
  fs::create_hard_link(installed, target, linkError);
  if (!linkError) {
    // The link must name the file just hashed, which stays open and locked meanwhile.
    auto hashedFile = opened.identity();
    auto linked = platform::pathIdentity(target);
    if (!hashedFile || !linked || !linked->sameFile(*hashedFile)) return fail(integrityError);
    return {};
  }
  if (auto space = updateAvailableSpace(target.parent_path(), file.Bytes + updateCopySpaceMargin);
      !space)
    return space;
  return copyHashed(opened, target, file);
}

}  // namespace

stagedFileWriter::stagedFileWriter(const fs::path& installRoot, const fs::path& stage,
                                   const zipArchive& archive, std::vector<stagedFile> files)
    : installRoot_(installRoot),
      stage_(stage),
      archive_(archive),
      files_(std::move(files)),
      failures_(files_.size()) {
  for (std::size_t i = 0; i < std::min(threadCount(), files_.size()); ++i)
    threads_.emplace_back([this] { work(); });
}

stagedFileWriter::~stagedFileWriter() {
  {
    std::lock_guard lock(mu_);
    if (!writing_) abandoned_ = true;
  }
  changed_.notify_all();
  threads_.clear();
}

void stagedFileWriter::work() {
  std::unique_lock lock(mu_);
  while (taken_ < files_.size() && !failed_ && !abandoned_) {
    const std::size_t index = taken_++;
    lock.unlock();
    const std::optional<status> staged = stage(files_[index]);
    lock.lock();
    ++ended_;
    if (staged) {
      if (!*staged) {
        failures_[index] = staged->error();
        failed_ = true;
      }
      ++finished_;
      finishedBytes_ += files_[index].file->Bytes;
    }
    changed_.notify_all();
  }
}

std::optional<status> stagedFileWriter::stage(const stagedFile& staged) {
  const packageFile& file = *staged.file;
  // What only reads comes first; it may run before the caller's checks have passed.
  fs::path installed;
  platform::file opened;
  if (!staged.entry) {
    installed = installRoot_ / platform::pathFromUTF8(staged.path);
    auto checked = openInstalledFile(installed, file);
    if (!checked) return fail(checked.error());
    opened = std::move(*checked);
  }
  if (!mayWrite()) return std::nullopt;
  const fs::path target = stage_ / platform::pathFromUTF8(staged.name).make_preferred();
  if (auto folder = platform::createPrivateFolder(target.parent_path()); !folder) return folder;
  if (!staged.entry) return linkInstalledFile(installed, opened, target, file);
  auto reader = archive_.openEntry(*staged.entry);
  if (!reader) return fail(reader.error());
  return copyHashed(**reader, target, file);
}

bool stagedFileWriter::mayWrite() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return writing_ || abandoned_; });
  return writing_ && !failed_;
}

status stagedFileWriter::finish(std::int64_t total, const stageProgress& progress) {
  {
    std::lock_guard lock(mu_);
    writing_ = true;
  }
  changed_.notify_all();
  // Reports outside the lock until every begun file has ended and no other will begin.
  std::size_t reported = 0;
  for (std::unique_lock lock(mu_);;) {
    auto over = [&] { return ended_ == taken_ && (taken_ == files_.size() || failed_); };
    changed_.wait(lock, [&] { return finished_ > reported || over(); });
    const std::size_t now = finished_;
    const std::int64_t bytes = finishedBytes_;
    const bool last = over();
    lock.unlock();
    for (; reported < now; ++reported) {
      if (progress) progress(progressText, stagePercent(bytes, total));
    }
    if (last) break;
    lock.lock();
  }
  threads_.clear();
  for (const auto& failure : failures_) {
    if (failure) return fail(*failure);
  }
  return {};
}

}  // namespace talvek
