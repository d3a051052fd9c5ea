#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The small JSON records of the update cache and the remembered appearance.

// The largest record readUpdateJSON accepts, in bytes.
inline constexpr std::size_t updateRecordLimit = 2097151;

// The path made absolute and lexically cleaned, as update paths are compared and walked.
result<std::filesystem::path> absoluteUpdatePath(const std::filesystem::path& path);

// Accepts a folder only when it and every folder above it exist, are folders and are
// not links (on Windows: no reparse point of any kind). Errors: "Update folder is
// unavailable: " and the system's reason, or "Linked update folders are not allowed.".
status updateSafeDirectory(const std::filesystem::path& folder);

// Accepts when the volume holding path (an existing folder) has at least needed bytes
// free for the current user; otherwise fails with the system's error or with "Free at
// least %d MB on this drive for the update." (the shortfall in MiB, rounded up).
status updateAvailableSpace(const std::filesystem::path& path, std::int64_t needed);

// The rule of updateAvailableSpace for a known number of available bytes.
status updateSpaceRule(std::uint64_t available, std::int64_t needed);

// Replaces the file with the compact JSON of value (members sorted), atomically: the
// file holds the old or the new complete record whatever happens, and no temporary
// "metadata-*.tmp" file stays behind unless the process dies while writing. The
// folder must pass updateSafeDirectory.
status writeUpdateJSON(const std::filesystem::path& path, const nlohmann::json& value);

// Reads a record of at most updateRecordLimit bytes into members (see readJSONRecord),
// opened as a verified file: a link is refused, and others may only read it meanwhile
// (on Linux, under a shared flock); a file held by its writer is waited for up to 2
// seconds. A larger file or a read error gives "Update
// metadata is too large.".
status readUpdateJSON(const std::filesystem::path& path, std::initializer_list<jsonMember> members);

}  // namespace talvek
