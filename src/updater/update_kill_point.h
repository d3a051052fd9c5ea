#pragma once

// Places where the crash tests may end the update at once. Only the crash test tool
// compiles the apply, rollback and setup install sources with TALVEK_UPDATE_KILL_POINTS;
// everywhere else a kill point is nothing.
#ifdef TALVEK_UPDATE_KILL_POINTS
namespace talvek {
// Counts the kill points passed and ends the process without any clean-up at the one
// the crash test chose.
void updateKillPoint();
}  // namespace talvek
#define TALVEK_UPDATE_KILL_POINT() ::talvek::updateKillPoint()
#else
#define TALVEK_UPDATE_KILL_POINT() ((void)0)
#endif
