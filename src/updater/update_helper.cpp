#include "updater/update_helper.h"

namespace talvek {

// Modes whose work is not part of this build answer with an error of their own rather
// than pretending to have run.
status runUpdateHelper(const std::vector<std::string>&) {
  return fail("This TALVEK POS build cannot apply updates.");
}

}  // namespace talvek
