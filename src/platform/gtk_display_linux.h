#pragma once

namespace talvek::platform {

// Opens the display for GTK on first use (later calls answer the same) and gives every
// window of the process the program's icon. False when there is no display.
bool gtkDisplayReady();

}  // namespace talvek::platform
