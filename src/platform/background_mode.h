#pragma once

namespace talvek::platform {

// Puts the calling thread into background processing for the life of the object, so that
// its processor and disk use yield to the rest of the system. Windows: background mode
// (THREAD_MODE_BACKGROUND_BEGIN), ended when the object goes if it began. Linux: the
// lowest processor priority (nice 19) and the idle I/O class for this thread only; they
// are not undone, since an unprivileged thread cannot raise its priority again, so use it
// on a thread that ends with the work.
class backgroundMode {
 public:
  backgroundMode();
  ~backgroundMode();
  backgroundMode(const backgroundMode&) = delete;
  backgroundMode& operator=(const backgroundMode&) = delete;

  // Whether the thread runs in the background (at least its processor priority).
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

}  // namespace talvek::platform
