#include "package/package_integrity.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/crypto_init.h"
#include "package/package_hashing.h"
#include "platform/browser_runtime.h"
#include "platform/open_file_limit.h"
#include "platform/path_text.h"

namespace talvek {
namespace fs = std::filesystem;
namespace {

const char* const missingOrLinked =
    "The application files are missing or linked. Extract the complete TALVEK POS package "
    "again.";
const char* const filesMissing =
    "Application files are missing. Extract the complete TALVEK POS package again.";

// Descriptors the launcher needs beside the package files it holds open: its own files
// and logs, the engine's pipes, the display connection, the browser's channels.
constexpr std::uint64_t otherOpenFiles = 256;

// Fails when the process may not keep every file the rule takes open at once: running
// out part way would look like damage, or worse.
status checkOpenFileLimit(std::span<const manifestEntry> manifest, const includeRule& include) {
  auto limit = platform::openFileLimit();
  if (!limit) return {};
  auto held = std::count_if(manifest.begin(), manifest.end(),
                            [&](const manifestEntry& entry) { return include(entry.path); });
  std::uint64_t needed = static_cast<std::uint64_t>(held) + otherOpenFiles;
  if (needed <= *limit) return {};
  return fail("The limit on open files (" + std::to_string(*limit) +
              ") is too low: TALVEK POS keeps its " + std::to_string(held) +
              " application files open and needs a limit of at least " + std::to_string(needed) +
              ". Raise the open-file limit (ulimit -n) and start TALVEK POS again.");
}

// The open of one included file, kept where it stays put: the hasher reads through
// pointers to the handles.
struct openedEntry {
  result<platform::openedFile> opened;
  std::optional<std::size_t> job;  // its digest's place in the hasher once queued
};

// A file the walk accepted, in walk order.
struct measured {
  std::string path;  // relative to the install root, "/" separators
  const manifestEntry* entry;
  platform::file* handle;
  std::size_t job;
};

struct walkState {
  const std::map<std::string_view, const manifestEntry*>& manifest;
  const includeRule& include;
  // Opened before the walk, by manifest path; see openLargestAhead.
  std::map<std::string_view, openedEntry>& ahead;
  std::deque<openedEntry>& opened;  // by the walk itself
  std::vector<measured>& files;
  parallelHasher& hasher;
  std::size_t found = 0;
};

error unreadableFile(const fs::path& path) {
  return error{"Linked or unreadable application file: " + platform::utf8FromPath(path)};
}

// Queues an open file for hashing when it is one the walk would measure: a regular
// file of the listed size. Any other open is left for the walk to judge.
void queueWhenMeasurable(openedEntry& open, const manifestEntry& entry, parallelHasher& hasher) {
  if (open.job || !open.opened || !open.opened->handle.isOpen()) return;
  const auto& identity = open.opened->identity;
  if (identity.kind != platform::fileKind::regular ||
      static_cast<std::int64_t>(identity.size) != entry.bytes)
    return;
  open.job = hasher.add({&open.opened->handle, identity.size});
}

// Opens the largest included files, one per hashing thread, before the walk and starts
// hashing them, so that the longest hashes run from the start instead of from wherever
// the walk finds them. The open is the walk's own (same path, same call); the walk
// takes its result over when it reaches the file, so what is checked, in which order,
// and which files end up locked stay as if the walk had opened it there.
void openLargestAhead(const fs::path& installRoot, std::span<const manifestEntry> manifest,
                      walkState& state) {
  std::vector<const manifestEntry*> included;
  for (const auto& entry : manifest)
    if (state.include(entry.path)) included.push_back(&entry);
  std::size_t count = std::min(included.size(), state.hasher.threads());
  std::partial_sort(
      included.begin(), included.begin() + static_cast<std::ptrdiff_t>(count), included.end(),
      [](const manifestEntry* a, const manifestEntry* b) { return a->bytes > b->bytes; });
  for (std::size_t i = 0; i < count; ++i) {
    const manifestEntry& entry = *included[i];
    auto path = installRoot / platform::pathFromUTF8(entry.path);
    auto& open =
        state.ahead
            .emplace(entry.path,
                     openedEntry{platform::openForReadingNoFollow(path, {.sharedLock = true})})
            .first->second;
    queueWhenMeasurable(open, entry, state.hasher);
  }
}

// Walks one folder in lexical order (byte order of the UTF-8 names). Returns the error
// that ends the walk, if any; files accepted so far stay in state.files and are queued
// for measuring.
std::optional<error> walkFolder(const fs::path& installRoot, const fs::path& folder,
                                const std::string& relative, walkState& state) {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.emplace_back(platform::utf8FromPath(it->path().filename()), it->path());
  if (ec) return error{"open " + platform::utf8FromPath(folder) + ": " + ec.message(), ec.value()};
  std::sort(entries.begin(), entries.end());

  for (auto& [name, path] : entries) {
    std::string rel = relative + "/" + name;
    auto entry = state.manifest.find(rel);
    bool included = entry != state.manifest.end() && state.include(rel);
    // A file to measure is opened straight away: the open tells a link or a folder
    // apart just as a separate look at the entry would, one call fewer per file. When
    // the open fails, the look decides as before.
    openedEntry* open = nullptr;
    if (included) {
      auto ahead = state.ahead.find(rel);
      open = ahead != state.ahead.end()
                 ? &ahead->second
                 : &state.opened.emplace_back(
                       platform::openForReadingNoFollow(path, {.sharedLock = true}));
    }
    platform::fileKind kind;
    if (open && open->opened) {
      kind = open->opened->identity.kind;
    } else {
      auto identity = platform::pathIdentity(path);
      if (!identity) return identity.error();
      kind = identity->kind;
    }
    if (kind == platform::fileKind::link)
      return error{"Linked application files are not allowed: " + name};
    if (kind == platform::fileKind::folder) {
      if (open && open->opened) (void)open->opened->handle.close();
      if (auto failed = walkFolder(installRoot, path, rel, state)) return failed;
      continue;
    }
    if (entry == state.manifest.end())
      return error{"An unexpected application file was found: " + rel};
    ++state.found;
    if (!included) continue;
    if (!open->opened) return wrap("Could not verify " + rel, open->opened.error());
    auto& file = *open->opened;
    if (!file.handle.isOpen()) return wrap("Could not verify " + rel, unreadableFile(path));
    if (file.identity.kind != platform::fileKind::regular ||
        static_cast<std::int64_t>(file.identity.size) != entry->second->bytes)
      return error{"An application file is damaged or changed: " + rel};
    queueWhenMeasurable(*open, *entry->second, state.hasher);
    state.files.push_back({rel, entry->second, &file.handle, *open->job});
  }
  return std::nullopt;
}

std::mutex locksMutex;
std::vector<platform::file> packageLocks;

}  // namespace

result<platform::file> openVerifiedFile(const fs::path& path) {
  auto opened = platform::openForReadingNoFollow(path, {.sharedLock = true});
  if (!opened) return fail(opened.error());
  if (opened->identity.kind == platform::fileKind::link ||
      opened->identity.kind == platform::fileKind::folder || !opened->handle.isOpen())
    return fail(unreadableFile(path));
  return std::move(opened->handle);
}

result<std::vector<platform::file>> lockPackageScope(const fs::path& installRoot,
                                                     std::span<const manifestEntry> manifest,
                                                     const includeRule& include) {
  if (manifest.empty()) return fail("The application integrity manifest is missing.");
  if (auto allowed = checkOpenFileLimit(manifest, include); !allowed) return fail(allowed.error());
  // libgcrypt ends the process when its first use cannot open its own settings files, as
  // it could once the package files take every descriptor left.
  ensureCryptoReady();
  fs::path internal = installRoot / "_internal";
  auto top = platform::pathIdentity(internal);
  if (!top || top->kind != platform::fileKind::folder) return fail(missingOrLinked);

  std::map<std::string_view, const manifestEntry*> byPath;
  for (const auto& entry : manifest) byPath.emplace(entry.path, &entry);

  // Declared before the hasher, which reads through their handles until it is gone.
  std::map<std::string_view, openedEntry> ahead;
  std::deque<openedEntry> opened;
  std::vector<measured> files;
  parallelHasher hasher;
  walkState state{.manifest = byPath,
                  .include = include,
                  .ahead = ahead,
                  .opened = opened,
                  .files = files,
                  .hasher = hasher};
  openLargestAhead(installRoot, manifest, state);
  std::optional<error> walkError = walkFolder(installRoot, internal, "_internal", state);

  // Files the walk accepted before it stopped are measured too: a damaged file earlier
  // in walk order decides the error before whatever stopped the walk.
  auto digests = hasher.results();
  for (const auto& file : files) {
    const auto& digest = digests[file.job];
    if (!digest) return fail(wrap("Could not verify " + file.path, digest.error()));
    if (*digest != file.entry->sha256)
      return fail("An application file is damaged or changed: " + file.path);
  }
  if (walkError) return fail(*walkError);
  if (state.found != manifest.size()) return fail(filesMissing);

  std::vector<platform::file> handles;
  handles.reserve(files.size());
  for (auto& file : files) handles.push_back(std::move(*file.handle));
  return handles;
}

includeRule packageIncludeRule(bool everyFile, bool privateMode, std::string_view selectedRuntime) {
  std::string selected = "_internal/browser/" + std::string(selectedRuntime) + "/";
  return [=](std::string_view path) {
    if (everyFile) return true;
    if (!path.starts_with("_internal/browser/")) return true;
    return !privateMode && path.starts_with(selected);
  };
}

namespace {

includeRule callerRule(const fs::path& installRoot, bool everyFile, bool privateMode) {
  std::string runtime =
      platform::utf8FromPath(platform::selectedBrowserFolder(installRoot).filename());
  return packageIncludeRule(everyFile, privateMode, runtime);
}

}  // namespace

status verifyPackageAgainst(const fs::path& installRoot, std::span<const manifestEntry> manifest,
                            bool everyFile, bool privateMode) {
  auto handles =
      lockPackageScope(installRoot, manifest, callerRule(installRoot, everyFile, privateMode));
  if (!handles) return fail(handles.error());
  std::lock_guard lock(locksMutex);
  for (auto& handle : *handles) packageLocks.push_back(std::move(handle));
  return {};
}

status verifyPackage(const fs::path& installRoot, bool everyFile, bool privateMode) {
  return verifyPackageAgainst(installRoot, packageManifest(), everyFile, privateMode);
}

status packageOpenFileLimit(const fs::path& installRoot, bool everyFile, bool privateMode) {
  return checkOpenFileLimit(packageManifest(), callerRule(installRoot, everyFile, privateMode));
}

void releasePackageLocks() {
  std::vector<platform::file> released;
  {
    std::lock_guard lock(locksMutex);
    released.swap(packageLocks);
  }
  // Closed last opened first.
  while (!released.empty()) released.pop_back();
}

std::size_t heldPackageLocks() {
  std::lock_guard lock(locksMutex);
  return packageLocks.size();
}

}  // namespace talvek
