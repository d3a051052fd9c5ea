/*
 * Stores the progress of an update as four text members of one JSON file and decides from its
 * phase whether an update was cut short. Writing and reading name the same members, so a change to
 * one table needs the same change in the other.
 */
#include "updater/update_journal.h"

#include "updater/update_records.h"

namespace talvek {

status writeUpdateJournal(const std::filesystem::path& cacheFolder, const updateJournal& journal) {
  return writeUpdateJSON(cacheFolder / updateJournalFileName, {{"root", journal.root},
                                                               {"token", journal.token},
                                                               {"version", journal.version},
                                                               {"phase", journal.phase}});
}

result<updateJournal> readUpdateJournal(const std::filesystem::path& cacheFolder) {
  updateJournal journal;
  // The table is bound to the fields of journal, which the read fills before it is returned.
  if (auto read = readUpdateJSON(cacheFolder / updateJournalFileName, {{"root", journal.root},
                                                                       {"token", journal.token},
                                                                       {"version", journal.version},
                                                                       {"phase", journal.phase}});
      !read)
    return fail(read.error());
  return journal;
}

bool unfinishedUpdate(const updateJournal& journal) {
  // An unknown phase, such as "Committed" with a capital, counts as unfinished.
  return journal.phase != journalCommitted && journal.phase != journalRolledBack;
}

std::optional<updateJournal> readUnfinishedUpdate(const std::filesystem::path& cacheFolder) {
  auto journal = readUpdateJournal(cacheFolder);
  if (!journal || !unfinishedUpdate(*journal)) return std::nullopt;
  return *journal;
}

}  // namespace talvek
