#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace talvek {

// The interface document unpacked from _internal/interface.fpk (gzip): less than
// 2 MiB and containing the interface's draft-safety marker.
result<std::string> packagedDocument(const std::filesystem::path& installRoot);

inline constexpr std::size_t packagedDocumentLimit = 2097152;

}  // namespace talvek
