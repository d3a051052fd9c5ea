#pragma once

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The small JSON records of the update cache and the remembered appearance.

// Accepts a folder only when it and every folder above it exist, are folders and are
// not links (on Windows: no reparse point of any kind).
status updateSafeDirectory(const std::filesystem::path& folder);

// Replaces the file with the compact JSON of value (members sorted), atomically; the
// folder must pass updateSafeDirectory.
status writeUpdateJSON(const std::filesystem::path& path, const nlohmann::json& value);

// Reads a record of at most 2 MiB less one byte into members (see readJSONRecord). A
// link is refused; on Linux the file is read under a shared flock.
status readUpdateJSON(const std::filesystem::path& path, std::initializer_list<jsonMember> members);

}  // namespace talvek
