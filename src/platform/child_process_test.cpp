/*
 * Starts real child processes and checks what comes back: exit codes, captured streams, time
 * limits, process trees, arguments, folder, environment and start failures. Most tests build a
 * spec from a list of command words with child() and pass it to run(), which goes through
 * runAndCapture. The tree tests use launchHidden through startTree instead, because they need the
 * running child and the id of the grandchild it printed, which stillRuns then looks up.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>

#include "platform/folders.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "platform/update_process.h"

namespace talvek::platform {
namespace {

using namespace std::chrono_literals;

class ChildProcess : public ::testing::Test {
 protected:
  // On Linux a write to a child that has already gone would otherwise end the whole test program
  // with SIGPIPE.
  void SetUp() override { quietChildProcessErrors(); }

  static childSpec child(std::vector<std::string> arguments) {
    return testChildSpec(std::move(arguments));
  }

  // A failed run is recorded as a test failure, but the test goes on with an empty capturedRun.
  // Its exitCode is 0, so a later check for 0 says nothing about such a run.
  static capturedRun run(const childSpec& spec, captureOptions options = {}) {
    auto done = runAndCapture(spec, options);
    EXPECT_TRUE(done) << done.error().text;
    return done.value_or(capturedRun{});
  }
};

TEST_F(ChildProcess, ExitCodeComesBack) {
  // 255 is the largest code a Linux wait status carries; 256 would come back as 0.
  for (int code : {0, 1, 7, 255}) {
    auto done = run(child({"exit", std::to_string(code)}));
    EXPECT_FALSE(done.timedOut);
    EXPECT_EQ(done.exitCode, code);
  }
}

TEST_F(ChildProcess, InputIsWrittenWhileOutputIsRead) {
  // Larger than any pipe buffer, so writing and reading must go on together.
  std::string input;
  // Each line holds a different number, so a lost, repeated or swapped block shows up in the
  // comparison.
  for (int i = 0; input.size() < 300000; ++i) input += std::to_string(i) + '\n';
  auto done = run(child({"echo"}), {.input = input});
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.output, input);
}

TEST_F(ChildProcess, InputToAChildThatDoesNotReadIsDropped) {
  auto done = run(child({"exit", "3"}), {.input = std::string(1 << 20, 'x')});
  EXPECT_EQ(done.exitCode, 3);
}

TEST_F(ChildProcess, BothOutputPipesFullDoNotBlock) {
  auto spec = child({"flood", "1000000"});
  spec.errorOutput = stdioTarget::pipe();
  auto done = run(spec);
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.output, std::string(1000000, 'o'));
  EXPECT_EQ(done.errorOutput, std::string(1000000, 'e'));
  EXPECT_FALSE(done.truncated);
}

TEST_F(ChildProcess, OutputPastTheLimitIsReadAndDropped) {
  // The child reaches "exit 4" only if someone keeps emptying both pipes. A reader that stopped
  // after 1000 bytes would leave it blocked in a write.
  auto spec = child({"flood", "300000", "exit", "4"});
  spec.errorOutput = stdioTarget::pipe();
  auto done = run(spec, {.outputLimit = 1000});
  EXPECT_EQ(done.exitCode, 4);
  EXPECT_EQ(done.output, std::string(1000, 'o'));
  EXPECT_EQ(done.errorOutput, std::string(1000, 'e'));
  EXPECT_TRUE(done.truncated);
}

TEST_F(ChildProcess, TimeLimitKillsTheChild) {
  auto done = run(child({"sleep", "600000"}), {.timeLimit = 100ms});
  EXPECT_TRUE(done.timedOut);
  // The code differs by system: 128 + 9 = 137 on Linux after SIGKILL, 1 on Windows after
  // TerminateProcess.
  EXPECT_NE(done.exitCode, 0);
}

TEST_F(ChildProcess, WaitWithALimitThenKill) {
  auto started = launchHidden(child({"sleep", "600000"}));
  ASSERT_TRUE(started) << started.error().text;
  auto early = started->wait(10ms);
  ASSERT_TRUE(early) << early.error().text;
  // An empty optional means that the limit passed first, not that the child ended with 0.
  EXPECT_FALSE(*early);
  ASSERT_TRUE(started->kill());
  auto ended = started->wait();
  ASSERT_TRUE(ended) << ended.error().text;
  ASSERT_TRUE(*ended);
  EXPECT_NE(**ended, 0);
  EXPECT_TRUE(started->kill());  // an ended child is left alone
  // The answer comes from the stored exit code. On Linux the child is already collected, so a
  // second waitpid would fail.
  EXPECT_EQ(started->wait(0ms).value(), *ended);
}

// A tree child that has started a grandchild, whose id it printed.
struct startedTree {
  childProcess child;
  std::uint32_t grandchild = 0;
};

// Gives nothing, with the test marked as failed, when the start fails or the output ends before a
// whole line has come.
std::optional<startedTree> startTree(std::vector<std::string> commands) {
  auto spec = testChildSpec(std::move(commands));
  spec.wholeTree = true;
  spec.output = stdioTarget::pipe();
  auto started = launchHidden(spec);
  EXPECT_TRUE(started) << started.error().text;
  if (!started) return std::nullopt;
  std::string line;
  char byte;
  // Reads only up to the newline: a child that runs on keeps the pipe open, so waiting for the end
  // of the stream could take as long as its sleep.
  while (!line.ends_with('\n')) {
    auto n = started->output().read(std::span(&byte, 1));
    if (!n || *n == 0) break;
    line += byte;
  }
  EXPECT_TRUE(line.ends_with('\n')) << line;
  if (!line.ends_with('\n')) return std::nullopt;
  return startedTree{std::move(*started), static_cast<std::uint32_t>(std::stoul(line))};
}

// A process that cannot be opened, or whose wait fails, counts as ended.
bool stillRuns(std::uint32_t id) {
  auto opened = updateProcessImage(id);
  return opened && !waitForProcessEnd(*opened, 0ms).value_or(true);
}

TEST_F(ChildProcess, KillEndsTheWholeTree) {
  for (bool childRunsOn : {false, true}) {
    SCOPED_TRACE(childRunsOn ? "the child runs on" : "the child has ended");
    // The first four words start a grandchild that sleeps; the last two are what the child itself
    // does next, either sleep too or exit at once with 0.
    auto tree = startTree({"spawn", "2", "sleep", "600000", childRunsOn ? "sleep" : "exit",
                           childRunsOn ? "600000" : "0"});
    ASSERT_TRUE(tree);
    auto early = tree->child.wait(300ms);
    ASSERT_TRUE(early) << early.error().text;
    EXPECT_FALSE(*early);  // the grandchild still runs
    EXPECT_TRUE(stillRuns(tree->grandchild));
    ASSERT_TRUE(tree->child.kill());
    // Killing does not wait for the processes to be gone. This wait does, so the stillRuns check
    // below does not race with the end of the grandchild.
    auto ended = tree->child.wait(10s);
    ASSERT_TRUE(ended) << ended.error().text;
    EXPECT_TRUE(*ended);
    EXPECT_FALSE(stillRuns(tree->grandchild));
  }
}

TEST_F(ChildProcess, WaitCoversTheWholeTree) {
  auto tree = startTree({"spawn", "2", "sleep", "1000", "exit", "6"});
  ASSERT_TRUE(tree);
  auto ended = tree->child.wait(60s);
  ASSERT_TRUE(ended) << ended.error().text;
  // The code is the child's own, although the grandchild, sleeping for a second, ends after it.
  EXPECT_EQ(*ended, 6);
  EXPECT_FALSE(stillRuns(tree->grandchild));
}

TEST_F(ChildProcess, ArgumentsArriveUnchanged) {
  // Many of these are hard cases for a Windows command line, where a backslash counts as an escape
  // only before a quote. An argument with a space needs quotes, so its trailing backslash must be
  // doubled or it would swallow the closing quote; an empty argument vanishes unless quoted.
  const std::vector<std::string> arguments = {
      "plain",
      "",
      "two words",
      "tab\there",
      "line\nfeed",
      "quote\"inside",
      "\"",
      "\"\"",
      "back\\slash",
      "trailing\\",
      "space then trailing\\",
      "\\\\server\\share\\",
      "backslashes before quote\\\\\"",
      "a\\\\\\\"b",
      "C:\\Program Files\\TALVEK POS\\",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "--data=x y",
  };
  std::vector<std::string> command = {"args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  auto done = run(child(command));
  ASSERT_EQ(done.exitCode, 0) << done.errorOutput;
  std::vector<std::string> received;
  // The child ends each argument with a NUL. Output "a\0\0b\0" has NULs at 1, 2 and 4 and gives
  // "a", "" and "b", so empty arguments are kept.
  for (std::size_t start = 0, end; (end = done.output.find('\0', start)) != std::string::npos;
       start = end + 1) {
    received.push_back(done.output.substr(start, end - start));
  }
  EXPECT_EQ(received, arguments);
}

TEST_F(ChildProcess, RunsInTheChosenFolder) {
  testFolder folder;
  auto spec = child({"cwd"});
  spec.workingFolder = folder.path();
  auto done = run(spec);
  // Compares the folders themselves, as the same folder can be spelled in more than one way, for
  // example through a symbolic link.
  EXPECT_TRUE(std::filesystem::equivalent(pathFromUTF8(done.output), folder.path())) << done.output;
}

TEST_F(ChildProcess, InheritsOrReplacesTheEnvironment) {
  const std::string value = "v w caf\xC3\xA9";
  scopedVariable inherited("TALVEK_TEST_INHERITED", value);

  EXPECT_EQ(run(child({"env", "TALVEK_TEST_INHERITED"})).output, value);

  auto spec = child({"env", "TALVEK_TEST_GIVEN", "env", "TALVEK_TEST_INHERITED"});
  spec.environment = std::vector<std::string>{"TALVEK_TEST_GIVEN=" + value};
  // The given list replaces the environment and is not added to it: the first variable prints its
  // value, the inherited one "(unset)".
  EXPECT_EQ(run(spec).output, value + "(unset)");
}

TEST_F(ChildProcess, ErrorOutputIsAppendedToAFile) {
  testFolder folder;
  writeBytes(folder / "desktop.log", "old\n");
  for (const char* text : {"first\n", "second\n"}) {
    // Opened anew in each round, so the second child must append after what the first one wrote.
    // The file stays open until run() returns, as toFile needs it open while the child starts.
    auto log = openForAppend(folder / "desktop.log");
    ASSERT_TRUE(log) << log.error().text;
    auto spec = child({"stderr", text, "args", "out"});
    spec.errorOutput = stdioTarget::toFile(*log);
    // Length 4 takes in the literal's closing NUL, which the child prints after each argument.
    EXPECT_EQ(run(spec).output, std::string("out", 4));
  }
  EXPECT_EQ(readBytes(folder / "desktop.log"), "old\nfirst\nsecond\n");
}

TEST_F(ChildProcess, StartFailuresAreErrors) {
  testFolder folder;
  childSpec missing;
  missing.program = folder / "no-such-program";
  // The error must come from launchHidden itself, not later as an exit code of a child.
  auto started = launchHidden(missing);
  ASSERT_FALSE(started);
  EXPECT_TRUE(isNotFound(started.error())) << started.error().code << " " << started.error().text;

  // The explicit length keeps the NUL inside the string; without it the argument would be just
  // "a".
  auto withNul = launchHidden(child({"args", std::string("a\0b", 3)}));
  ASSERT_FALSE(withNul);
  EXPECT_EQ(withNul.error().text,
            "A child process argument or environment entry holds a NUL character.");
}

}  // namespace
}  // namespace talvek::platform
