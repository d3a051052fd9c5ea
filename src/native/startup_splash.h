#pragma once

#include <memory>

namespace talvek {

// The start-up splash: the product logo, the loading orb and "Opening TALVEK POS…" in
// a round window in the middle of the primary screen, from the first moment of a
// normal start until the interface reports ready or failed, a message box or native
// form opens, or the launcher ends. It lives on a thread of its own with its own
// message loop and never takes the focus.
struct startupSplash;

// Starts the splash thread in the light or dark look and waits until the splash is on
// screen or has failed to open (nullptr: there is no splash, and nothing is reported).
// Call it on the window thread, before any window of the launcher exists.
std::shared_ptr<startupSplash> startStartupSplash(bool dark);

// Closes the current splash, if any. Any thread; later calls find none.
void closeStartupSplash();

// Waits until the splash's thread has ended; for the exit, after closeStartupSplash.
void waitStartupSplashEnded(const std::shared_ptr<startupSplash>& splash);

}  // namespace talvek
