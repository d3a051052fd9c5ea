#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace talvek::platform {

// Runs run (giving a status or a result) again every 100 ms, for 2 seconds from the first
// attempt, while it fails because a file is in use elsewhere (isInUse): a record's reader
// or writer holds it open only for a moment. Returns the last attempt's result.
template <typename operation>
auto retryWhileInUse(operation run) -> decltype(run()) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    auto done = run();
    if (done || !isInUse(done.error()) || std::chrono::steady_clock::now() >= deadline) return done;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Replaces the file at target with bytes so that target holds either its old or its new
// content, whatever happens: the bytes go to a new file "metadata-<random digits>.tmp"
// in target's folder (0600 on Linux), which is flushed to disk, closed and renamed over
// target; a target held open elsewhere (which blocks the rename on Windows) is waited for
// up to 2 seconds. The temporary file is removed on every failure.
status replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Removes a file replaced by replaceFileAtomically, waiting up to 2 seconds for one held
// open elsewhere like it; a missing file is no error.
status removeRecordFile(const std::filesystem::path& path);

struct temporaryFile {
  std::filesystem::path path;
  file handle;
};

// A new file prefix, random digits and suffix in folder, open for writing (0600 on
// Linux). The caller removes it or renames it into place.
result<temporaryFile> createTemporaryFile(const std::filesystem::path& folder,
                                          std::string_view prefix,
                                          std::string_view suffix = ".tmp");

// Creates folder and every missing folder above it, owner-only on Linux (0700). An
// existing folder (or a link to one) is accepted as it is.
status createPrivateFolder(const std::filesystem::path& folder);

}  // namespace talvek::platform
