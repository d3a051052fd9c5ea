/*
 * Opens and hashes the executables used in an update, repeating the attempt on sharing conflicts,
 * and holds the folders above such a file so that its path keeps leading to the same place.
 */
#include "updater/update_image.h"

#include "package/package_integrity.h"
#include "platform/path_hold.h"
#include "updater/update_hash.h"
#include "updater/update_records.h"

namespace talvek {

result<platform::file> openUpdateImage(const std::filesystem::path& path) {
  return retryUpdateFileSharing([&] { return openVerifiedFile(path); });
}

result<std::string> updateDigest(const std::filesystem::path& path) {
  return retryUpdateFileSharing([&]() -> result<std::string> {
    auto image = openVerifiedFile(path);
    if (!image) return fail(image.error());
    return updateFileSHA256(*image);
  });
}

result<std::vector<platform::file>> lockUpdateImageAncestry(const std::filesystem::path& file) {
  auto absolute = absoluteUpdatePath(file);
  if (!absolute) return fail(absolute.error());
  std::vector<std::filesystem::path> chain;
  // Climbs until a folder is its own parent, which is the root: /opt/app/x gives /opt/app, /opt
  // and /.
  for (auto folder = absolute->parent_path();; folder = folder.parent_path()) {
    chain.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  std::vector<platform::file> held;
  // Goes from the root down, opening each folder through the one already held above it. The
  // pointer to the last element is used before push_back can move the elements.
  for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
    auto opened = platform::holdPathEntry(*folder, held.empty() ? nullptr : &held.back());
    if (!opened) return fail(opened.error());
    auto identity = opened->identity();
    if (!identity) return fail(identity.error());
    if (identity->kind != platform::fileKind::folder)
      return fail("Linked installer directory is not allowed.");
    held.push_back(std::move(*opened));
  }
  // The folders stay held only as long as the caller keeps this vector.
  return held;
}

}  // namespace talvek
