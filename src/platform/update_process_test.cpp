/*
 * Runs the test child program and checks what is reported about its parent, its program file and
 * its end. A guard kills and collects the sleeping child when the test leaves its scope, also
 * after a failed assertion.
 */
#include "platform/update_process.h"

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/current_process.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

using namespace std::chrono_literals;

// A running test child, killed and collected when the test ends.
struct runningChild {
  childProcess child;
  ~runningChild() {
    (void)child.kill();
    (void)child.wait();
  }
};

runningChild startSleeping() {
  auto started = launchHidden(testChildSpec({"sleep", "60000"}));
  EXPECT_TRUE(started) << started.error().text;
  // Returned without a temporary, so no guard destructor runs here and kills the child.
  return runningChild{std::move(started.value())};
}

TEST(UpdateProcess, ChildFindsThisProcessAsItsParent) {
  auto done = runAndCapture(testChildSpec({"parent"}), {});
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(done->output, std::to_string(currentProcessId()));
}

TEST(UpdateProcess, ImageOfARunningProcessIsItsProgram) {
  auto running = startSleeping();
  auto opened = updateProcessImage(static_cast<std::uint32_t>(running.child.id()));
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->id, running.child.id());
  // Compares the files themselves, so two spellings of one path pass.
  EXPECT_TRUE(std::filesystem::equivalent(opened->image, testChildSpec({}).program))
      << opened->image;

  // A zero limit only asks for the present state, without waiting.
  auto ended = waitForProcessEnd(*opened, 0ms);
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_FALSE(*ended);
  // The held handle sees the end of the process it was opened for.
  ASSERT_TRUE(running.child.kill());
  ended = waitForProcessEnd(*opened, 10s);
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_TRUE(*ended);
}

}  // namespace
}  // namespace talvek::platform
