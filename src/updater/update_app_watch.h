#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "platform/child_process.h"

namespace talvek {

// The waits for the updated application. Only tests shorten them.
struct updateApplyTimes {
  std::chrono::milliseconds readyLimit{std::chrono::seconds(90)};  // from the app's start
  std::chrono::milliseconds readyPoll{100};                        // app-ready.json looks
  std::chrono::milliseconds aliveCheck{300};  // the app must still run after its report
  std::chrono::milliseconds endLimit{std::chrono::seconds(10)};  // for a killed app to end
};

// The updated application once started: a thread of its own waits for it to end and
// posts that once, so the caller can look without blocking or wait with a time limit.
// The same thread kills it on request, since one thread at a time may use the process.
class updateAppWatch {
 public:
  explicit updateAppWatch(platform::childProcess app);
  // Stops watching; an application still running is left running.
  ~updateAppWatch();
  updateAppWatch(const updateAppWatch&) = delete;
  updateAppWatch& operator=(const updateAppWatch&) = delete;

  status start();
  std::int64_t id() const { return id_; }

  // Whether the application has ended (or can no longer be waited for), without waiting.
  bool ended();
  // Waits up to limit for the end; true when it ended.
  bool waitEnded(std::chrono::milliseconds limit);
  // Asks for the application to be killed; it may take a moment to end.
  void kill();

 private:
  void watch();

  platform::childProcess app_;
  const std::int64_t id_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool ended_ = false;
  bool killWanted_ = false;
  bool stopWanted_ = false;
  std::thread thread_;
};

// Waits until the application reports ready in app-ready.json of the cache folder with
// this update's token, the release's version and its own process id, and still runs
// aliveCheck later. Errors: "The updated application stopped during startup." (it ended
// right after its report), "The updated app could not open. The previous version was
// restored." (it ended first), "The updated app did not become ready. The previous
// version was restored." (no report within readyLimit; it was killed) or "The updated
// application did not close for rollback." (killed, but still running endLimit later).
status awaitUpdateReady(updateAppWatch& app, const std::filesystem::path& cache,
                        std::string_view token, std::string_view version,
                        const updateApplyTimes& times);

}  // namespace talvek
