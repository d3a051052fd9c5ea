/*
 * Keeps waiting scripts under one mutex, so exactly one add in each batch finds the list empty
 * before it.
 */
#include "bridge/pending_answers.h"

#include <utility>

namespace talvek {

bool pendingAnswers::add(std::string script) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(script));
  return scripts_.size() == 1;
}

std::vector<std::string> pendingAnswers::take() {
  std::lock_guard lock(mu_);
  // Leaves the list empty, so the next add returns true again.
  return std::exchange(scripts_, {});
}

}  // namespace talvek
