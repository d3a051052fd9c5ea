#include "native/update_window.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app_window/frame.h"
#include "native/native_motion.h"
#include "native/update_window_view.h"

namespace talvek {
namespace {

// The work task beside the window: it reaches the window only while it is open, and its
// self-close after success waits no longer than the window stays.
class updateWorkTask {
 public:
  updateWorkTask(updateWindowModel& model, updateWindowView& view) : model_(model), view_(view) {}

  void run(const updateWindowWork& work) {
    status outcome = work([this](std::string_view message, std::int64_t percent) {
      model_.progress(message, percent);
      std::lock_guard lock(mutex_);
      if (!windowGone_) view_.repaint();
    });
    model_.finish(outcome);
    std::unique_lock lock(mutex_);
    if (!windowGone_) view_.repaint();
    if (outcome && !gone_.wait_for(lock, updateSelfCloseDelay, [this] { return windowGone_; }))
      view_.postClose();
  }

  void windowGone() {
    {
      std::lock_guard lock(mutex_);
      windowGone_ = true;
    }
    gone_.notify_all();
  }

 private:
  updateWindowModel& model_;
  updateWindowView& view_;
  std::mutex mutex_;
  std::condition_variable gone_;
  bool windowGone_ = false;
};

}  // namespace

status nativeUpdateWindow(std::string_view version, const updateWindowWork& work) {
  if (auto prepared = prepareUpdateWindow(); !prepared) return prepared;
  unsigned dpi = windowDPI(nullptr);
  updateWindowModel model(std::string(version), (dpi == 0 ? 96 : dpi) / 96.0,
                          nativeLoadingMotion());
  auto view = openUpdateWindowView(model);
  if (!view) return fail(view.error());

  updateWorkTask task(model, **view);
  std::thread worker([&] { task.run(work); });
  (*view)->run();
  task.windowGone();
  // The outcome is the work's: a window closed some other way still waits for it.
  worker.join();
  return model.outcome();
}

}  // namespace talvek
