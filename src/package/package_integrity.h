#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "package/package_manifest.h"
#include "platform/file.h"

namespace talvek {

// Opens a file for reading so that it cannot be changed while open (on Linux a shared
// flock, which only cooperating programs honour), refusing links.
result<platform::file> openVerifiedFile(const std::filesystem::path& path);

// Which manifest entries are opened and measured; every entry must exist either way.
using includeRule = std::function<bool(std::string_view path)>;

// Walks _internal of the install root in lexical order, checks every file against the
// manifest and returns the open handles of the included files. The first problem in
// walk order decides the error; on failure nothing stays open.
result<std::vector<platform::file>> lockPackageScope(const std::filesystem::path& installRoot,
                                                     std::span<const manifestEntry> manifest,
                                                     const includeRule& include);

// The include rule of a caller: the package check measures everything, the private
// modes skip every browser runtime, the window process measures only the runtime in
// the folder named selectedRuntime.
includeRule packageIncludeRule(bool everyFile, bool privateMode, std::string_view selectedRuntime);

// Verifies the install root against a manifest and adds the handles to the process's
// lock list, where they stay until releasePackageLocks().
status verifyPackageAgainst(const std::filesystem::path& installRoot,
                            std::span<const manifestEntry> manifest, bool everyFile,
                            bool privateMode);

// verifyPackageAgainst with the manifest compiled into this launcher.
status verifyPackage(const std::filesystem::path& installRoot, bool everyFile, bool privateMode);

// Whether the process may keep open every file of the compiled-in manifest that
// verifyPackage would hold, with room for its other descriptors; the error names the
// limit. verifyPackage fails the same way.
status packageOpenFileLimit(const std::filesystem::path& installRoot, bool everyFile,
                            bool privateMode);

void releasePackageLocks();

// How many handles the lock list holds.
std::size_t heldPackageLocks();

}  // namespace talvek
