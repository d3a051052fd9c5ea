#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The largest file the interface may export: 256 MiB.
inline constexpr std::size_t exportSizeLimit = 268435456;

// A "desktop-save" request: the suggested file name and the decoded content.
struct exportRequest {
  std::string filename;
  std::string bytes;
};

// Reads the body: `filename` (empty when absent or not text) and `content`, standard
// Base64 with padding of at most exportSizeLimit bytes. Refuses a body that is not an
// object ("Invalid export request.") and content that does not decode or is too large
// ("Invalid export content.").
result<exportRequest> readExportRequest(const jsonValue& body);

}  // namespace talvek
