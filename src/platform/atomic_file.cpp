/*
 * Writes records by way of a temporary file and a rename, removes them, and creates folders with
 * their parents. Replacing and removing go through retryWhileInUse, so a file briefly open
 * elsewhere delays them instead of failing them.
 */
#include "platform/atomic_file.h"

#include <random>
#include <string>
#include <utility>

#include "platform/os_error.h"

namespace talvek::platform {

result<temporaryFile> createTemporaryFile(const std::filesystem::path& folder,
                                          std::string_view prefix, std::string_view suffix) {
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    auto path = folder / (std::string(prefix) + std::to_string(random()) + std::string(suffix));
    auto created = createNewFile(path);
    if (created) return temporaryFile{std::move(path), std::move(*created)};
    // Only a name that is already taken leads to a new one, for at most 101 tries; other errors
    // return at once.
    if (!isAlreadyExists(created.error()) || attempt == 100) return fail(created.error());
  }
}

status replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  auto folder = target.parent_path();
  // A bare file name has an empty parent, hence ".". Sharing the target's folder keeps the rename
  // within one file system.
  auto temporary =
      createTemporaryFile(folder.empty() ? std::filesystem::path(".") : folder, "metadata-");
  if (!temporary) return fail(temporary.error());
  status done = temporary->handle.write(bytes);
  if (done) done = temporary->handle.flush();
  // Closed even after a failed write, because the rename or removal comes next. The first error is
  // the one reported.
  status closed = temporary->handle.close();
  if (done && !closed) done = closed;
  if (done) done = retryWhileInUse([&] { return renameReplacing(temporary->path, target); });
  if (!done) (void)removeFile(temporary->path);
  return done;
}

status removeRecordFile(const std::filesystem::path& path) {
  return retryWhileInUse([&]() -> status {
    auto removed = removeFile(path);
    if (!removed && isNotFound(removed.error())) return {};
    return removed;
  });
}

status createPrivateFolder(const std::filesystem::path& folder) {
  auto made = createFolder(folder);
  std::error_code ignored;
  if (made || std::filesystem::is_directory(folder, ignored)) return {};
  auto parent = folder.parent_path();
  // Climbs only when a parent is missing; an empty parent or a root that is its own parent ends
  // the recursion.
  if (!isNotFound(made.error()) || parent.empty() || parent == folder) return made;
  if (auto above = createPrivateFolder(parent); !above) return above;
  made = createFolder(folder);
  // Another process may have created it meanwhile.
  if (!made && std::filesystem::is_directory(folder, ignored)) return {};
  return made;
}

}  // namespace talvek::platform
