#include <gtest/gtest.h>
#include <windows.h>

#include "platform/child_process.h"

namespace talvek::platform {
namespace {

TEST(ChildProcessWin, QuietErrorModeIsAddedToTheOldOne) {
  UINT before = SetErrorMode(SEM_NOALIGNMENTFAULTEXCEPT);
  quietChildProcessErrors();
  UINT mode = GetErrorMode();
  SetErrorMode(before);
  EXPECT_EQ(mode, UINT{SEM_NOALIGNMENTFAULTEXCEPT | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                       SEM_NOOPENFILEERRORBOX});
}

}  // namespace
}  // namespace talvek::platform
