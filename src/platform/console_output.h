#pragma once

namespace talvek::platform {

// Makes the standard output and error output reach whoever started the launcher, for the
// modes that answer there. The Windows launcher is a GUI program and starts without a
// console: a stream already redirected (a pipe, a file, the null device) is kept, and
// the others are connected to the console of the parent process when it has one. Linux
// streams need nothing. Only the first call acts.
void connectStartingConsole();

}  // namespace talvek::platform
