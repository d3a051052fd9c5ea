#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "updater/update_records.h"

namespace talvek {

// A record of about 1 MB whose every byte of padding is fill, so that a reader can
// tell a complete record from a mixture of two.
inline nlohmann::json largeRecord(char fill) {
  return {{"fill", std::string(1, fill)}, {"pad", std::string(1 << 20, fill)}};
}

// Reads a largeRecord back; fails with "partial record" unless it is one whole record.
inline status readLargeRecord(const std::filesystem::path& path) {
  std::string fill;
  std::string pad;
  if (auto read = readUpdateJSON(path, {{"fill", fill}, {"pad", pad}}); !read) return read;
  if (fill.size() != 1 || pad != std::string(1 << 20, fill[0])) return fail("partial record");
  return {};
}

}  // namespace talvek
