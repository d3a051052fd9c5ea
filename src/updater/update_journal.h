#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// journal.json in the update cache: announces each step of an update that changes the
// install root, so that an update cut short can be undone and applied again.
struct updateJournal {
  std::string root;     // the install root
  std::string token;    // the hand-off token of the install plan
  std::string version;  // the version of the release being applied
  std::string phase;    // one of the phases below
};

inline constexpr const char* updateJournalFileName = "journal.json";

// Before anything is staged: the install root is untouched.
inline constexpr std::string_view journalPreparing = "preparing";
// Before the first change to the install root.
inline constexpr std::string_view journalReplacing = "replacing";
// The new files are complete; the new application is about to start.
inline constexpr std::string_view journalLaunching = "launching";
// The new application reported ready; also the resting state between updates.
inline constexpr std::string_view journalCommitted = "committed";
// A failed update was undone; also a resting state.
inline constexpr std::string_view journalRolledBack = "rolled-back";

// Replaces journal.json in the cache folder atomically (writeUpdateJSON).
status writeUpdateJournal(const std::filesystem::path& cacheFolder, const updateJournal& journal);

// Reads journal.json from the cache folder (readUpdateJSON).
result<updateJournal> readUpdateJournal(const std::filesystem::path& cacheFolder);

// True unless the phase is one of the resting states "committed" and "rolled-back".
bool unfinishedUpdate(const updateJournal& journal);

// The journal of the cache folder when it can be read and tells of an update cut short;
// nothing when it is missing, unreadable or at rest.
std::optional<updateJournal> readUnfinishedUpdate(const std::filesystem::path& cacheFolder);

}  // namespace talvek
