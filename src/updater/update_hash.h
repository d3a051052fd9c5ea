#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"

namespace talvek {

// The buffer of every copy and hash of update files.
inline constexpr std::size_t updateCopyBufferSize = 131072;

// The SHA-256 of the whole content of an open file, read from its start, as 64
// lower-case hexadecimal digits. The file is left positioned at its start.
result<std::string> updateFileSHA256(platform::file& file);

// Accepts an open file only when it is a regular file of exactly expectedBytes bytes
// whose SHA-256 is expectedSHA256 (64 lower-case hexadecimal digits, compared exactly).
// Errors: "Update file size does not match.", "Update verification failed. The
// download was not installed." or the read's error. The file is left positioned at its
// start either way.
status hashUpdateReader(platform::file& file, std::string_view expectedSHA256,
                        std::int64_t expectedBytes);

}  // namespace talvek
