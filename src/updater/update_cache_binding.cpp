/*
 * Holds the binding in a function-local static, which is constructed on first use and shared by
 * both accessors.
 */
#include "updater/update_cache_binding.h"

#include <utility>

namespace talvek {
namespace {

std::string& binding() {
  static std::string folder;
  return folder;
}

}  // namespace

void setUpdateCacheBinding(std::string folder) { binding() = std::move(folder); }

const std::string& updateCacheBinding() { return binding(); }

}  // namespace talvek
