#include <gtest/gtest.h>
#include <sched.h>

#include "platform/processor_count.h"

namespace talvek::platform {
namespace {

// The count follows the affinity mask (as under taskset), not the online processors.
TEST(ProcessorCount, FollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usableProcessors(), static_cast<std::size_t>(CPU_COUNT(&before)));

  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::size_t pinned = usableProcessors();
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
}  // namespace talvek::platform
