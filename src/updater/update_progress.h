#pragma once

#include <cstdint>
#include <string>

#include "base/json_record.h"

namespace talvek {

// The updater's progress as the interface shows it.
struct updateProgress {
  std::string stage = "idle";  // idle, downloading, verifying, ready, current, offline, error
  std::string version;
  std::int64_t downloaded = 0;
  std::int64_t total = 0;
  std::string message;
  std::string error;  // the technical reason of a failure, or empty
};

// The record as the interface reads it: stage, version, downloaded, total, message, and
// error when it is not empty, in that order.
jsonValue progressJSON(const updateProgress& progress);

}  // namespace talvek
