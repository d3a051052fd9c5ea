#include "launcher/startup_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvek {
namespace {

TEST(InitialWindowSize, TheWorkAreaUpTo1280By840) {
  struct area {
    frameRect workArea;
    windowSize want;
  };
  const std::vector<area> cases = {
      {{0, 0, 1920, 1040}, {1280, 840}},
      {{0, 0, 1280, 840}, {1280, 840}},
      {{0, 0, 1024, 728}, {1024, 728}},
      {{1920, 0, 2944, 728}, {1024, 728}},  // a second monitor to the right
      {{-1024, 0, 0, 728}, {1280, 728}},    // right edge not positive
      {{0, -768, 1366, 0}, {1280, 840}},    // bottom edge not positive
      {{0, 0, 0, 0}, {1280, 840}},          // the system gave no area
      {{0, 40, 800, 640}, {800, 600}},      // a task bar at the top
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initialWindowSize(c.workArea), c.want)
        << c.workArea.Left << "," << c.workArea.Top << "," << c.workArea.Right << ","
        << c.workArea.Bottom;
  }
}

}  // namespace
}  // namespace talvek
