#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace talvek {

// The answer scripts handed to the window thread and not yet run in the page, oldest
// first. The first one handed over while none waits asks for a window task; that task
// takes every script handed over until it runs, so several answers reach the page in
// one pass when the window thread is busy. Any thread.
class pendingAnswers {
 public:
  // Adds the script; true when the caller must queue a window task that takes them.
  bool add(std::string script);
  // Every waiting script, oldest first; none wait afterwards.
  std::vector<std::string> take();

 private:
  std::mutex mu_;
  std::vector<std::string> scripts_;
};

}  // namespace talvek
