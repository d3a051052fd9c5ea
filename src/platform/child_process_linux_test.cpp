#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/child_process.h"
#include "platform/handle.h"

namespace talvek::platform {
namespace {

TEST(ChildProcessLinux, ChildGetsOnlyItsStandardDescriptors) {
  // Opened without close-on-exec, as a careless library might.
  ownedHandle leaked(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaked.valid());
  childSpec spec;
  spec.program = "/bin/ls";
  spec.arguments = {"/proc/self/fd"};
  auto done = runAndCapture(spec, {});
  ASSERT_TRUE(done) << done.error().text;
  // ls itself holds one more descriptor, the lowest free one, for the folder it lists.
  EXPECT_EQ(done->output, "0\n1\n2\n3\n");
}

TEST(ChildProcessLinux, ChildGetsDefaultSignalHandling) {
  quietChildProcessErrors();  // the launcher ignores SIGPIPE; its children must not
  childSpec spec;
  spec.program = "/usr/bin/yes";
  spec.output = stdioTarget::pipe();
  auto started = launchHidden(spec);
  ASSERT_TRUE(started) << started.error().text;
  char some[16];
  ASSERT_TRUE(started->output().read(some));
  ASSERT_TRUE(started->output().close());
  auto ended = started->wait();
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(*ended, 128 + SIGPIPE);
}

}  // namespace
}  // namespace talvek::platform
