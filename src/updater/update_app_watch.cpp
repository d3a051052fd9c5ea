/*
 * Follows a started application from a thread of its own while the caller decides whether its
 * update succeeded. Only that thread waits on or kills the process; callers set or read flags
 * under mu_. awaitUpdateReady needs start() to have succeeded, since otherwise no end is seen and
 * no kill carried out.
 */
#include "updater/update_app_watch.h"

#include "base/background_task.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

// How long each wait on the process lasts before the watching thread looks for requests.
constexpr std::chrono::milliseconds watchSlice{50};

// A ready report of an earlier update, another version or another process does not count.
bool reportedReady(const std::filesystem::path& cache, std::string_view token,
                   std::string_view version, std::int64_t id) {
  std::string readToken;
  std::string readVersion;
  std::int64_t pid = 0;
  auto read = readUpdateJSON(cache / "app-ready.json",
                             {{"token", readToken}, {"version", readVersion}, {"pid", pid}});
  return read && readToken == token && readVersion == version && pid == id;
}

}  // namespace

// app_ is declared before id_, so the id is read from the moved-in process.
updateAppWatch::updateAppWatch(platform::childProcess app) : app_(std::move(app)), id_(app_.id()) {}

updateAppWatch::~updateAppWatch() {
  {
    std::lock_guard lock(mu_);
    stopWanted_ = true;
  }
  // Joined with mu_ released, because watch() must take it to see stopWanted_.
  if (thread_.joinable()) thread_.join();
}

status updateAppWatch::start() {
  return startThread(thread_, [this] { watch(); });
}

void updateAppWatch::watch() {
  for (;;) {
    auto waited = app_.wait(watchSlice);
    std::unique_lock lock(mu_);
    if (!waited || waited->has_value()) {
      ended_ = true;
      changed_.notify_all();
      return;
    }
    if (stopWanted_) return;
    if (killWanted_) {
      killWanted_ = false;
      // Released so that callers are not blocked during the kill. The end is posted by a later
      // wait, not here.
      lock.unlock();
      (void)app_.kill();
    }
  }
}

bool updateAppWatch::ended() {
  std::lock_guard lock(mu_);
  return ended_;
}

bool updateAppWatch::waitEnded(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // An end posted before this call returns true at once.
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

void updateAppWatch::kill() {
  std::lock_guard lock(mu_);
  killWanted_ = true;
}

status awaitUpdateReady(updateAppWatch& app, const std::filesystem::path& cache,
                        std::string_view token, std::string_view version,
                        const updateApplyTimes& times) {
  const auto deadline = std::chrono::steady_clock::now() + times.readyLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Looked at before ended(), so an application that reports and then exits counts as stopped
    // during startup.
    if (reportedReady(cache, token, version, app.id())) {
      if (app.waitEnded(times.aliveCheck))
        return fail("The updated application stopped during startup.");
      return {};
    }
    if (app.ended())
      return fail("The updated app could not open. The previous version was restored.");
    std::this_thread::sleep_for(times.readyPoll);
  }
  // Only sets a flag, seen after the current wait of up to 50 ms, which endLimit must also cover.
  app.kill();
  if (!app.waitEnded(times.endLimit))
    return fail("The updated application did not close for rollback.");
  return fail("The updated app did not become ready. The previous version was restored.");
}

}  // namespace talvek
