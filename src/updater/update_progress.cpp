/*
 * Turns the updater's progress into the JSON record that the interface reads.
 */
#include "updater/update_progress.h"

namespace talvek {

jsonValue progressJSON(const updateProgress& progress) {
  jsonValue record = {{"stage", progress.stage},
                      {"version", progress.version},
                      {"downloaded", progress.downloaded},
                      {"total", progress.total},
                      {"message", progress.message}};
  // Added last, so it follows message, and left out when empty, so its mere presence tells of a
  // failure.
  if (!progress.error.empty()) record["error"] = progress.error;
  return record;
}

}  // namespace talvek
