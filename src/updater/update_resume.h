#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace talvek {

// The updated application's side of an update restart. The update helper starts it with
// "--update-resume" and the hand-off token (the receipt); once its interface is ready it
// answers with app-ready.json, which completes the update.

// Accepts the receipt only when install.json and journal.json of the update cache (of
// root, under the process's cache binding) both carry it, the journal is "launching"
// this application's own version, both name root, and the process that started this
// one is the update helper copy in the cache whose digest the plan names. Errors:
// "Invalid update restart receipt.", "Update restart parent is invalid.", "Update
// restart installer is invalid.", or those of updateCache and of opening the parent.
// An accepted receipt is kept for writeUpdateReady for the rest of the process.
status validateUpdateResume(const std::filesystem::path& root, std::string_view receipt,
                            std::string_view cacheBinding);

// Writes app-ready.json ("token": the accepted receipt, "version": this application's
// version, "pid": this process's id) in the update cache of root. Does nothing without
// an accepted receipt; errors are ignored.
void writeUpdateReady(const std::filesystem::path& root, std::string_view cacheBinding);

}  // namespace talvek
