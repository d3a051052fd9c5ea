/*
 * Ties the restarted application to the update that launched it, in two steps that share one
 * string guarded by a mutex. validateUpdateResume compares the receipt with the cached records,
 * then checks the parent process, and stores the receipt only after the last check has passed.
 * writeUpdateReady later copies it out and reports it in the cache; called first, it finds no
 * receipt and writes nothing.
 */
#include "updater/update_resume.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/build_info.h"
#include "base/path_clean.h"
#include "platform/current_process.h"
#include "platform/path_text.h"
#include "platform/update_process.h"
#include "updater/install_plan.h"
#include "updater/update_cache.h"
#include "updater/update_image.h"
#include "updater/update_journal.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

// The receipt validateUpdateResume accepted at start-up; empty when there was none.
std::mutex acceptedLock;
std::string acceptedReceipt;

bool sameRoot(const std::string& named, const std::filesystem::path& root) {
  return sameUpdatePath(named, platform::utf8FromPath(root));
}

}  // namespace

status validateUpdateResume(const std::filesystem::path& root, std::string_view receipt,
                            std::string_view cacheBinding) {
  auto cache = updateCache(root, cacheBinding);
  if (!cache) return fail(cache.error());
  auto plan = readInstallPlan(*cache);
  auto journal = readUpdateJournal(*cache);
  // Both results are tested before they are dereferenced, so an unreadable record and a mismatched
  // one end in the same error.
  if (!plan || !journal || plan->token != receipt || journal->token != receipt ||
      journal->version != version || !sameRoot(plan->root, root) ||
      !sameRoot(journal->root, root) || journal->phase != journalLaunching) {
    return fail("Invalid update restart receipt.");
  }
  auto parent = platform::updateProcessImage(platform::updateParentPID());
  if (!parent) return fail(parent.error());
  auto helper = *cache / "TALVEK POS Update.exe";
  if (!sameUpdatePath(platform::utf8FromPath(parent->image), platform::utf8FromPath(helper))) {
    return fail("Update restart parent is invalid.");
  }
  // A matching path does not prove the contents, so the parent's image is also hashed and compared
  // with the digest in the plan.
  auto digest = updateDigest(parent->image);
  if (!digest || *digest != plan->helperSHA) return fail("Update restart installer is invalid.");
  std::lock_guard lock(acceptedLock);
  acceptedReceipt = receipt;
  return {};
}

void writeUpdateReady(const std::filesystem::path& root, std::string_view cacheBinding) {
  // The copy lets the file work below run without holding the lock.
  std::string receipt;
  {
    std::lock_guard lock(acceptedLock);
    receipt = acceptedReceipt;
  }
  if (receipt.empty()) return;
  auto cache = updateCache(root, cacheBinding);
  if (!cache) return;
  (void)writeUpdateJSON(
      *cache / "app-ready.json",
      {{"token", receipt}, {"version", version}, {"pid", platform::currentProcessId()}});
}

}  // namespace talvek
