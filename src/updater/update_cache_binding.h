#pragma once

#include <string>

namespace talvek {

// The update cache folder this process was bound to with --update-cache (or by the
// update helper's arguments), as given; empty when there is none. Set once during
// start-up, before other threads run.
void setUpdateCacheBinding(std::string folder);
const std::string& updateCacheBinding();

}  // namespace talvek
