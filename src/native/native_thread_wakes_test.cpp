/*
 * Offers one hold a table of messages and checks both the answer for each and the list that builds
 * up.
 */
#include "native/native_thread_wakes.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(NativeThreadWakes, HoldsOnlyApplicationThreadMessages) {
  struct testCase {
    nativeMessage message;
    bool held;
  };
  // 0x8000 is the first number held and 0x7FFF the last one refused. The final case has a high
  // enough number but belongs to a window, so it is refused.
  const testCase cases[] = {
      {{.Message = 0x8000 + 1125, .Wparam = 1}, true},
      {{.Message = 0x8000, .Wparam = 2}, true},
      {{.Message = 0xC123, .Wparam = 3}, true},  // registered messages are above WM_APP too
      {{.Message = 0x7FFF}, false},
      {{.Message = 0x0012}, false},  // WM_QUIT is for the loop itself
      {{.Window = 0x1234, .Message = 0x8466}, false},
  };
  nativeThreadWakes wakes;
  std::vector<nativeMessage> expected;
  for (const auto& c : cases) {
    EXPECT_EQ(wakes.hold(c.message), c.held) << c.message.Message;
    if (c.held) expected.push_back(c.message);
  }
  // Compares whole messages, so order and parameters count too.
  EXPECT_EQ(wakes.held(), expected);
}

}  // namespace
}  // namespace talvek
