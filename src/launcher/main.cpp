/*
 * Makes runLauncher the function that the program's entry macro starts.
 */
#include "base/program_entry.h"
#include "launcher/launch_modes.h"

TALVEK_PROGRAM_ENTRY(talvek::runLauncher)
