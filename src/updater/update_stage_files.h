#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/zip_reader.h"
#include "package/package_manifest.h"
#include "updater/update_staging.h"

namespace talvek {

// One file of the new package, pointing into its description and the archive's directory
// (which must outlive the writer): entry is the file's archive entry, or null for an
// unchanged file of a delta package, which is taken from the install root. name is the
// file's path in the stage, the same as path but for the launcher's temporary name.
struct stagedFile {
  std::string_view path;
  const packageFile* file = nullptr;
  const zipEntry* entry = nullptr;
  std::string_view name;
};

// Stages files on one thread per core (2 to 8), taken in the given order. The threads
// start at once with what only reads: each unchanged file is checked in the install root
// (its folder with updateSafeDirectory, the file opened with openVerifiedFile and checked
// with hashUpdateReader) and held open until it is linked. Nothing is written before
// finish(): the caller runs its own checks meanwhile. A failure stops the threads from
// taking further files and from writing any file not yet begun.
class stagedFileWriter {
 public:
  // installRoot, stage and archive must outlive the writer.
  stagedFileWriter(const std::filesystem::path& installRoot, const std::filesystem::path& stage,
                   const zipArchive& archive, std::vector<stagedFile> files);
  // Without finish(), waits for the threads, which then write nothing.
  ~stagedFileWriter();
  stagedFileWriter(const stagedFileWriter&) = delete;
  stagedFileWriter& operator=(const stagedFileWriter&) = delete;

  // Lets the threads write each file into its target, whose stage folder must exist now:
  // an archived file copied through the archive's CRC check while it is hashed, an
  // unchanged one hard-linked (copied where linking fails). Reports progress on the
  // calling thread after each file that was staged or failed, with the bytes done of
  // total, and returns the first error in the files' order once every thread has ended.
  status finish(std::int64_t total, const stageProgress& progress);

 private:
  void work();
  // nullopt: the file was left alone, as the checks or another file failed first.
  std::optional<status> stage(const stagedFile& file);
  bool mayWrite();

  const std::filesystem::path& installRoot_;
  const std::filesystem::path& stage_;
  const zipArchive& archive_;
  const std::vector<stagedFile> files_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::size_t taken_ = 0;     // files a thread has begun
  std::size_t ended_ = 0;     // begun files that were staged, failed or left alone
  std::size_t finished_ = 0;  // files staged or failed, each reported once
  std::int64_t finishedBytes_ = 0;
  bool writing_ = false;    // finish() was called
  bool abandoned_ = false;  // the writer goes without finish()
  bool failed_ = false;
  std::vector<std::optional<error>> failures_;
  std::vector<std::jthread> threads_;  // last: joined before the state above goes
};

}  // namespace talvek
