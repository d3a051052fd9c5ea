/*
 * Downloads a release into the update cache, checks it and queues it for installation. The
 * response streams through partWriter into download.part and the digest together, while
 * download.json records which release the partial file belongs to so that a later attempt can
 * resume it. Only when the size, the digest, the package checks and the signed manifest have
 * passed, in that order, does download.part become release.zip and pending.json get written. A
 * failure before that point leaves the release unqueued.
 */
#include "updater/update_download.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/build_info.h"
#include "base/clock.h"
#include "base/zip_reader.h"
#include "package/package_integrity.h"
#include "platform/atomic_file.h"
#include "platform/background_mode.h"
#include "platform/path_text.h"
#include "updater/download_pipeline.h"
#include "updater/setup_transport.h"
#include "updater/update_hash.h"
#include "updater/update_package.h"
#include "updater/update_records.h"
#include "updater/update_rollback.h"

namespace talvek {
namespace {

constexpr std::string_view linkedMessage = "Linked update downloads are not allowed.";
constexpr std::string_view interruptedMessage =
    "The download was interrupted. It will resume automatically.";

// Takes the response: checks its head against the release, then writes the body into
// download.part, the digest and the progress at once, at most `limit` bytes.
class partWriter final : public platform::httpReceiver {
 public:
  // The release and the progress are kept by reference and must outlive the writer.
  partWriter(const std::filesystem::path& cache, const releaseInfo& release, std::int64_t offset,
             downloadProgress& progress)
      : cache_(cache), release_(release), offset_(offset), progress_(progress) {}

  // The error is kept in failed_ as well as returned, because download() reports that text instead
  // of a general connection error.
  status headers(const platform::httpResponseHead& head) override {
    if (auto checked = checkHead(head); !checked) {
      failed_ = checked.error();
      return checked;
    }
    if (auto opened = openPart(); !opened) {
      failed_ = opened.error();
      return opened;
    }
    return {};
  }

  status body(std::string_view bytes) override {
    // Takes no more than limit() allows. The surplus byte is still written, which leaves the part
    // longer than the release, so resumeOffset() starts the next attempt from 0.
    std::uint64_t room = limit() - copied_;
    std::string_view taken =
        bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size())));
    copied_ += taken.size();
    if (auto wrote = pipeline_->write(taken); !wrote) {
      failed_ = wrote.error();
      return wrote;
    }
    if (copied_ == limit()) {
      // One byte more than the release holds: nothing after it matters.
      failed_ = error{std::string(interruptedMessage)};
      return fail(*failed_);
    }
    return {};
  }

  // The error this writer ended the exchange with, if it did.
  const std::optional<error>& failed() const { return failed_; }
  // False before a response head was accepted and also after openPart() failed, since it closes
  // the part again. The pipeline exists whenever this is true, so check it before calling
  // finishWriting() or digest().
  bool opened() const { return part_.isOpen(); }
  // Waits until everything received is in the file; the error that stopped the writing.
  status finishWriting() { return pipeline_->finish(); }
  // The bytes received, all of which are in the file once finishWriting() succeeded.
  std::uint64_t copied() const { return copied_; }
  // Can differ from the offset passed in: it becomes 0 when the server answers a range request
  // with the whole file.
  std::int64_t offset() const { return offset_; }
  platform::file& part() { return part_; }
  std::string digest() { return pipeline_->digestHex(); }

 private:
  // With 5000 bytes in the release and 2000 present, this is 3001: the 3000 missing bytes and one
  // to detect a surplus. It is computed anew on each call because checkHead() may reset offset_.
  std::uint64_t limit() const { return static_cast<std::uint64_t>(release_.bytes - offset_) + 1; }

  status checkHead(const platform::httpResponseHead& head) {
    // A fresh request accepts only status 200. A resumed one accepts 206 to continue or 200 to
    // start over.
    if (offset_ == 0 || head.status != 206) {
      if (head.status != 200)
        return fail("Update download unavailable (HTTP " + std::to_string(head.status) + ").");
      offset_ = 0;  // a whole answer to a range request: start again
    } else if (head.header("Content-Range") != "bytes " + std::to_string(offset_) + "-" +
                                                   std::to_string(release_.bytes - 1) + "/" +
                                                   std::to_string(release_.bytes)) {
      return fail("Invalid resumed update download.");
    }
    // Compared after offset_ is settled, so a restarted download expects the full size. A missing
    // length is accepted here because download() counts the bytes at the end.
    if (auto length = head.header("Content-Length");
        length && *length != std::to_string(release_.bytes - offset_))
      return fail("The server returned an incorrect download size.");
    // The release's size and digest describe the file itself, so an encoded body could match
    // neither.
    if (auto encoding = head.header("Content-Encoding");
        encoding && !encoding->empty() && *encoding != "identity")
      return fail("Unexpected update compression.");
    return {};
  }

  status openPart() {
    auto part = openUpdateDownload(cache_ / "download.part", offset_);
    if (!part) return fail(part.error());
    part_ = std::move(*part);
    // Written only after the part was emptied or found at its expected length, so the record never
    // names this release above bytes left from another one.
    if (auto wrote = writeUpdateJSON(cache_ / "download.json", releaseJSON(release_)); !wrote) {
      (void)part_.close();
      return wrote;
    }
    progress_.resumedAt(offset_);
    auto end = static_cast<std::uint64_t>(offset_);
    // The callback captures this, so the writer must not move while the pipeline exists.
    pipeline_.emplace(part_, end, [this](std::size_t count) { progress_.written(count); });
    if (offset_ > 0) {
      // The prefix is read back once, so the digest covers the whole file.
      auto read = pipeline_->hashPrefix(part_, end);
      // A short read means the file changed after its size was checked. The pipeline uses part_,
      // so it is finished before the file is closed.
      if (!read || *read != end) {
        (void)pipeline_->finish();
        (void)part_.close();
        return read ? fail(std::string("The partial update changed during download."))
                    : fail(read.error());
      }
    }
    return {};
  }

  std::filesystem::path cache_;
  const releaseInfo& release_;
  std::int64_t offset_;
  downloadProgress& progress_;
  platform::file part_;
  std::optional<downloadPipeline> pipeline_;  // once part_ is open; ends before it
  std::uint64_t copied_ = 0;
  // Set only when this writer refused or stopped the exchange itself; empty after a plain
  // transport failure.
  std::optional<error> failed_;
};

}  // namespace

platform::httpOptions downloadHTTPOptions(const std::filesystem::path& trustedRoots,
                                          std::stop_token stop) {
  platform::httpOptions options;
  options.timeout = std::chrono::hours(6);
  options.headersTimeout = std::chrono::seconds(30);
  options.redirects = {.follow = 4, .refusal = "Unsafe update redirect refused."};
  options.trustedRoots = trustedRoots;
  // The roots this build trusts besides the system's (a local test service's).
  options.trustedRootsPEM = std::string(trustedRootCertificates);
  options.stop = std::move(stop);
  return options;
}

result<platform::file> openUpdateDownload(const std::filesystem::path& path, std::int64_t offset) {
  if (auto safe = updateSafeDirectory(path.parent_path()); !safe) return fail(safe.error());
  auto opened = platform::openReadWriteNoFollow(path);
  // The path is looked at again only to choose the message: a link gets its own text, and other
  // failures keep the error from opening.
  if (!opened) {
    auto there = platform::pathIdentity(path);
    if (there && there->kind == platform::fileKind::link) return fail(std::string(linkedMessage));
    return fail(opened.error());
  }
  platform::file part = std::move(*opened);
  // Checks the open file rather than the path, so the file examined is the one written to. A link
  // count above 1 means that writing would also change the file under another name.
  auto identity = part.identity();
  if (!identity || identity->kind != platform::fileKind::regular || identity->linkCount != 1)
    return fail(std::string(linkedMessage));
  if (offset > 0) {
    // The offset came from an earlier look at the path; a different size now means something else
    // touched the file, and appending would leave a gap or overwrite bytes.
    if (identity->size != static_cast<std::uint64_t>(offset))
      return fail("The partial update changed during download.");
  } else if (auto emptied = part.resize(0); !emptied) {
    return fail(emptied.error());
  }
  part.seek(static_cast<std::uint64_t>(offset));
  return part;
}

releaseDownloader::releaseDownloader(std::filesystem::path cache, std::filesystem::path root,
                                     std::string key, std::filesystem::path trustedRoots,
                                     updateClock now)
    : cache_(std::move(cache)),
      root_(std::move(root)),
      key_(std::move(key)),
      trustedRoots_(std::move(trustedRoots)),
      now_(now) {}

// Returns 0, a start from the beginning, whenever the partial file cannot be tied to this release.
// The digest and size decide that, so a changed URL does not prevent resuming.
std::int64_t releaseDownloader::resumeOffset(const releaseInfo& release) const {
  releaseInfo partial;
  auto read = withReleaseMembers(partial, [&](std::initializer_list<jsonMember> members) {
    return readUpdateJSON(cache_ / "download.json", members);
  });
  if (!read || partial.sha256 != release.sha256 || partial.bytes != release.bytes) return 0;
  auto part = platform::pathIdentity(cache_ / "download.part");
  // A part that already has the full length also restarts: at 5000 of 5000 bytes there is no range
  // left to request, while at 4999 one byte is fetched.
  if (!part || part->kind != platform::fileKind::regular ||
      part->size >= static_cast<std::uint64_t>(release.bytes))
    return 0;
  return static_cast<std::int64_t>(part->size);
}

// Reopens download.part by path, so the writer must have closed it. A setup goes through its own
// check, and other releases must open as a ZIP archive and pass inspection for the offered
// version.
status releaseDownloader::verifyDownload(const releaseInfo& release) const {
  auto opened = openVerifiedFile(cache_ / "download.part");
  if (!opened) return fail(opened.error());
  status checked;
  if (setupRelease(release)) {
    checked = verifySetupTransport(*opened, release);
  } else if (auto archive = zipArchive::open(*opened, static_cast<std::uint64_t>(release.bytes));
             !archive) {
    checked = fail(archive.error());
  } else if (auto inspected = inspectUpdatePackage(*archive, release.version); !inspected) {
    checked = fail(inspected.error());
  }
  (void)opened->close();
  // Closed on failure as well as success. download() renames this file next, and on Windows an
  // open handle can block that.
  return checked;
}

status releaseDownloader::download(std::stop_token stop, const updateEnvelope& envelope,
                                   const releaseInfo& release, downloadProgress& progress) {
  platform::backgroundMode background;

  std::error_code made;
  std::filesystem::create_directories(cache_, made);
  if (made) return fail("Update folder is unavailable: " + made.message());
  if (auto safe = updateSafeDirectory(cache_); !safe) return safe;

  // A release already queued with the same digest counts as success without a request or a
  // progress report.
  if (auto queued = readPending(cache_, root_, key_, now_());
      queued.release && queued.release->sha256 == release.sha256)
    return {};

  std::int64_t offset = resumeOffset(release);
  // Only the missing bytes count: 50,000,000 in all with 20,000,000 present needs 30,000,000 plus
  // the margin of 16,777,216, which is 46,777,216.
  if (auto space = updateAvailableSpace(cache_, release.bytes - offset + updateSpaceMargin); !space)
    return space;

  platform::httpRequest request{
      .url = release.url, .headers = {{"Accept-Encoding", "identity"}, {"User-Agent", userAgent}}};
  if (offset > 0) request.headers.push_back({"Range", "bytes=" + std::to_string(offset) + "-"});

  partWriter writer(cache_, release, offset, progress);
  auto exchanged =
      platform::httpExchange(request, downloadHTTPOptions(trustedRoots_, stop), writer);
  // Without an open part, either the writer refused the response and has the reason, or no usable
  // response arrived.
  if (!writer.opened()) {
    if (writer.failed()) return fail(*writer.failed());
    return fail("Could not download the update. Check your internet connection.");
  }
  // Also needed after a failed exchange: the bytes received so far must reach the file for the
  // next attempt to resume from them.
  status written = writer.finishWriting();
  // The writer's own error comes first, because refusing data makes the exchange fail too and
  // would otherwise be reported as an interruption.
  status copied = writer.failed() ? fail(*writer.failed())
                  : !written      ? written
                  : exchanged     ? status{}
                                  : fail(std::string(interruptedMessage));
  status flushed = copied ? writer.part().flush() : status{};
  status closed = writer.part().close();
  if (!copied) return copied;
  if (!flushed) return flushed;
  if (!closed) return closed;
  // Catches a body that ended early without a transport error. The writer's offset is used because
  // a restart copies all 5000 bytes from 0 even if 2000 were present at first.
  if (writer.copied() != static_cast<std::uint64_t>(release.bytes - writer.offset()))
    return fail(std::string(interruptedMessage));

  progress.verifying();
  // Storing an empty release in download.json stops the next attempt from resuming these bytes. No
  // last-error.json is written, so the release is not recorded as failed.
  if (writer.digest() != release.sha256) {
    (void)writeUpdateJSON(cache_ / "download.json", releaseJSON(releaseInfo{}));
    return fail("Update verification failed. The download was not installed.");
  }
  // The bytes are the ones the release names, so another download would fail alike. The recorded
  // digest lets updateChecker refuse automatic offers of this release, even after a restart.
  if (auto verified = verifyDownload(release); !verified) {
    (void)writeUpdateJSON(cache_ / "last-error.json", {{"error", verified.error().text},
                                                       {"sha256", release.sha256},
                                                       {"version", release.version}});
    return verified;
  }

  // The manifest is checked again because the transfer can take hours. One clock reading serves
  // both this check and the pending record, so the recorded time is one at which the manifest was
  // valid.
  auto accepted = now_();
  if (auto manifest = verifiedUpdate(envelope.manifest, envelope.sig, key_, accepted); !manifest)
    return fail(manifest.error());
  // A pending.json left from an earlier release must never describe the new release.zip,
  // should the process end between the move and the new record.
  if (auto removed = platform::removeRecordFile(cache_ / "pending.json"); !removed) return removed;
  if (auto moved = platform::renameReplacing(cache_ / "download.part", cache_ / "release.zip");
      !moved)
    return moved;
  // Written last, since this record is what queues the release: if it fails, release.zip is in
  // place but nothing is pending.
  return writeUpdateJSON(cache_ / "pending.json", pendingJSON({envelope, unixMillis(accepted),
                                                               platform::utf8FromPath(root_)}));
}

}  // namespace talvek
