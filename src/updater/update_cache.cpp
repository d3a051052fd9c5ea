/*
 * Finds the update cache folder that belongs to one install root. updateCache makes the root
 * absolute and checks it, derives the identity from it, and then either builds the default path or
 * accepts a binding that names the same identity. Nothing is created on disk.
 */
#include "updater/update_cache.h"

#include <span>

#include "base/digest.h"
#include "base/lower_case.h"
#include "base/path_clean.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

// Compares the UTF-8 text exactly, so letter case counts even on Windows, where the file system
// would ignore it.
bool named(const std::filesystem::path& path, std::string_view name) {
  return platform::utf8FromPath(path.filename()) == name;
}

}  // namespace

std::string updateCacheIdentity(const std::filesystem::path& absoluteRoot) {
  sha256 digest;
  digest.update(lowerCaseText(cleanPath(platform::utf8FromPath(absoluteRoot))));
  auto bytes = digest.finish();
  return hexLower(std::span(bytes).first(16));
}

result<std::filesystem::path> updateCache(const std::filesystem::path& installRoot,
                                          std::string_view binding) {
  auto root = absoluteUpdatePath(installRoot);
  if (!root) return root;
  if (auto safe = updateSafeDirectory(*root); !safe) return fail(safe.error());
  auto localData = platform::cacheFolder();
  if (!localData) return localData;
  std::string identity = updateCacheIdentity(*root);

  if (binding.empty()) return *localData / "TALVEK POS" / "updates" / identity;
  auto bound = absoluteUpdatePath(platform::pathFromUTF8(binding));
  if (!bound) return bound;
  auto updates = bound->parent_path();
  // The names are checked from the last folder upwards and before the disk is touched, so a wrong
  // name gives the binding error even when the folder does not exist.
  if (!named(*bound, identity) || !named(updates, "updates") ||
      !named(updates.parent_path(), "TALVEK POS"))
    return fail("Invalid update cache binding.");
  if (auto safe = updateSafeDirectory(*bound); !safe) return fail(safe.error());
  return bound;
}

}  // namespace talvek
