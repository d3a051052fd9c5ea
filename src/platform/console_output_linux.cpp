/*
 * Does nothing, as a Linux process keeps the streams it inherits.
 */
#include "platform/console_output.h"

namespace talvek::platform {

void connectStartingConsole() {}

}  // namespace talvek::platform
