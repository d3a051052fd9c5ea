/*
 * Checks usableProcessors against the process's own affinity mask, first as found and then
 * narrowed to one processor.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cstdint>

#include "platform/processor_count.h"

namespace talvek::platform {
namespace {

// The count follows the process's affinity mask, not the online processors.
TEST(ProcessorCount, FollowsTheAffinityMask) {
  DWORD_PTR before = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
  EXPECT_EQ(usableProcessors(),
            static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(before))));

  // Keeps the lowest set bit: for 0b1100, ~before + 1 ends in 0100, so the result is 0b0100.
  DWORD_PTR lowest = before & (~before + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  std::size_t pinned = usableProcessors();
  // The mask is restored before pinned is checked, so a wrong count does not leave the process on
  // one processor.
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace talvek::platform
