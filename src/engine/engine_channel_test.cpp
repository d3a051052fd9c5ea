/*
 * Runs the channel against a real child process, the scripted fake engine, to check launching,
 * sessions, failures and shutdown. Each fixture test passes a script to start(), makes calls and
 * compares the responses, and some then read the exit status or the log. Several tests keep one
 * call blocked on a second thread while the main thread ends the child. Those accept either of two
 * error texts, because the blocked call may fail at its write or at its read.
 */
#include "engine/engine_channel.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/answer.h"
#include "base/latch_fixture.h"
#include "engine/engine_channel_fixture.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EngineChannel : public ::testing::Test {
 protected:
  // A write to a child that has gone must come back as an error and not end the test program.
  void SetUp() override { platform::quietChildProcessErrors(); }

  std::unique_ptr<engine> start(std::vector<std::string> script) {
    auto started = startEngineChild(fakeEngineCommand(std::move(script)), workspace.path());
    // EXPECT is needed because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(started) << started.error().text;
    return started ? std::move(*started) : nullptr;
  }

  static std::string errorOf(const jsonValue& response) {
    EXPECT_FALSE(answerOK(response)) << jsonText(response);
    return response.value("error", std::string("(no error)"));
  }

  // The write to a dead child gives the first text and the read from it the second. An invalid
  // response is not counted, as the channel survives that.
  static bool isChannelFailure(const std::string& text) {
    return text == engineUnavailableText || text == engineStoppedText;
  }

  // A fixture member outlives the locals of a test body, so the engine is destroyed, and its child
  // killed, before this folder goes.
  platform::testFolder workspace;
};

TEST(CommercialEngineCommand, RunsTheLauncherInItsPackage) {
  fs::path root = fs::path("install") / "TALVEK POS";
  auto command = commercialEngineCommand(root, {"--internal-import-company", "C:\\a b"});
  EXPECT_EQ(command.program, root / "TALVEK POS.exe");
  EXPECT_EQ(command.arguments, (std::vector<std::string>{"--internal-import-company", "C:\\a b"}));
  EXPECT_EQ(command.workingFolder, root / "_internal");
  // With no environment set, the child inherits the one of the launcher.
  EXPECT_FALSE(command.environment);
}

TEST_F(EngineChannel, StartEngineRunsTheLauncherAsTheEngineChild) {
  // The space here and the accented letters in the company folder check that paths reach the child
  // whole, as one argument each.
  fs::path root = workspace / "install root";
  fs::create_directories(root / "_internal");
  fs::copy_file(besideTestProgram("fake_engine"), root / "TALVEK POS.exe");
  fs::path company = workspace / platform::pathFromUTF8("Caf\xc3\xa9 \xc3\x9c");
  fs::create_directories(company);
  // startEngine takes no script, so it reaches the fake through the inherited environment, one
  // step per line.
  platform::scopedVariable script("TALVEK_FAKE_ENGINE_SCRIPT", "stderr:started\nlaunch");

  auto started = startEngine(root, company);
  ASSERT_TRUE(started) << started.error().text;
  auto response = (*started)->call("state");
  ASSERT_TRUE(answerOK(response)) << jsonText(response);
  std::vector<std::string> arguments = {"--internal-engine", "--data",
                                        platform::utf8FromPath(company)};
  EXPECT_EQ(response["result"]["arguments"], jsonValue(arguments));
  auto folder = platform::pathFromUTF8(response["result"]["folder"].get<std::string>());
  // The child may spell its folder differently, so the two are compared as places on disk and not
  // as text.
  EXPECT_TRUE(fs::equivalent(folder, root / "_internal")) << platform::utf8FromPath(folder);
  EXPECT_EQ((*started)->stop(), 0);
  // Read after stop(), when the child has ended and its error output is complete.
  EXPECT_EQ(platform::readBytes(company / "desktop.log"), "started");
}

TEST_F(EngineChannel, StartFailsWhenTheProgramIsMissing) {
  auto command = fakeEngineCommand({});
  command.program = workspace / "missing.exe";
  EXPECT_FALSE(startEngineChild(command, workspace.path()));
}

TEST_F(EngineChannel, KeepsTheSessionOutOfResultsAndSendsItWithEachRequest) {
  // Ten steps serve the ten calls below, in order. The echo steps show which session the request
  // before them really carried.
  auto channel = start({"echo", "session:A", "echo", "refuse:B", "echo", "raw:{\"ok\":true}",
                        "echo", "session:C", "raw:{\"ok\":false,\"error\":\"Not now.\"}", "echo"});
  auto first = channel->call("state");
  EXPECT_EQ(echoedLine(first), R"({"body":null,"path":"state","session":""})");

  auto login = channel->call("auth-login", jsonValue::parse(R"({"password":"p"})"));
  EXPECT_EQ(jsonText(login), R"({"ok":true,"result":{"user":"fake"}})");
  EXPECT_EQ(echoedLine(channel->call("auth-state")),
            R"({"body":null,"path":"auth-state","session":"A"})");

  auto refused = channel->call("auth-login", jsonValue::parse(R"({"password":"q"})"));
  // A refused login keeps its token in the response, and the next echo shows that A is still in
  // use.
  EXPECT_EQ(refused["result"]["session"], "B");
  EXPECT_EQ(errorOf(refused), "The password is incorrect.");
  EXPECT_EQ(echoedLine(channel->call("sales", 5)), R"({"body":5,"path":"sales","session":"A"})");

  EXPECT_TRUE(answerOK(channel->call("auth-logout", jsonValue::object())));
  EXPECT_EQ(echoedLine(channel->call("auth-state")),
            R"({"body":null,"path":"auth-state","session":""})");

  channel->call("auth-login");
  // A logout that fails must leave C in place, as the last echo confirms.
  EXPECT_EQ(errorOf(channel->call("auth-logout")), "Not now.");
  EXPECT_EQ(echoedLine(channel->call("auth-state")),
            R"({"body":null,"path":"auth-state","session":"C"})");
}

TEST_F(EngineChannel, AnInvalidResponseLineLeavesTheChannelInStep) {
  auto limit = std::to_string(engineResponseLimit);
  auto over = std::to_string(engineResponseLimit + 1);
  // The first three steps give the three invalid responses: an array, plain text, and a line one
  // byte over the limit. The fourth is exactly 16777216 bytes long and must be accepted. The echo
  // then shows that no leftover bytes were taken for the next response.
  auto channel = start({"raw:[]", "raw:plain text", "pad:" + over, "pad:" + limit, "echo"});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(errorOf(channel->call("state")), engineInvalidText);
  auto padded = channel->call("state");
  EXPECT_TRUE(answerOK(padded));
  EXPECT_EQ(jsonText(padded).size(), engineResponseLimit);
  EXPECT_EQ(echoedLine(channel->call("next")), R"({"body":null,"path":"next","session":""})");
}

TEST_F(EngineChannel, AnEngineThatEndsMidRequestStopsTheChannel) {
  auto channel = start({"echo", "exit:3"});
  EXPECT_TRUE(answerOK(channel->call("state")));
  // This request is written while the child still runs, so the failure comes from the read and its
  // text is certain.
  EXPECT_EQ(errorOf(channel->call("state")), engineStoppedText);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(isChannelFailure(errorOf(channel->call("state"))));
  // The child ended by itself, so stop() must report its own status 3 and not that of a kill.
  EXPECT_EQ(channel->stop(), 3);
}

TEST_F(EngineChannel, AKilledEngineFailsEveryLaterCall) {
  auto channel = start({"hang"});
  std::string during;
  // The kill may come before, during or after this call's write, and the call has to return in
  // each case.
  std::thread caller([&] { during = errorOf(channel->call("slow")); });
  EXPECT_TRUE(channel->kill());
  caller.join();
  EXPECT_TRUE(isChannelFailure(during)) << during;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(isChannelFailure(errorOf(channel->call("state"))));
}

TEST_F(EngineChannel, StopSendsStopThenClosesTheInput) {
  // The fake ends with 0 only when "stop" came and then its input ended.
  auto channel = start({"expect:stop"});
  EXPECT_EQ(channel->stop(), 0);
  // The input is closed by now, so the call fails at its write and the text is known exactly.
  EXPECT_EQ(errorOf(channel->call("state")), engineUnavailableText);
}

TEST_F(EngineChannel, StopKillsAnEngineThatDoesNotFinish) {
  auto channel = start({"hang"});
  auto code = channel->stop(100ms);
  ASSERT_TRUE(code) << code.error().text;
  // The status comes from the kill, and its value differs between platforms, so only the
  // impossible values are ruled out.
  EXPECT_NE(*code, 0);
  EXPECT_NE(*code, 6);  // the fake's own end after its sleep
}

TEST_F(EngineChannel, StopEndsEvenWhileAProcessTheEngineLeftHoldsItsOutput) {
  // The engine hands its output to a process of its own that lingers 30 seconds, takes
  // the first request and never answers, and ignores "stop".
  auto lingered = workspace / "lingered";
  auto channel = start({"orphan:" + platform::utf8FromPath(lingered), "hang"});
  std::string during;
  std::thread caller([&] { during = errorOf(channel->call("slow")); });
  // If the slow call holds the mutex, the task inside stop() waits for it until the 200 ms are
  // over. The kill alone would not end the slow call's read, because the other process keeps the
  // pipe open. Releasing the pipes does, which frees the mutex, lets the task fail in turn and
  // lets stop() join it.
  auto code = channel->stop(200ms);
  caller.join();
  ASSERT_TRUE(code) << code.error().text;
  EXPECT_NE(*code, 0);
  EXPECT_TRUE(isChannelFailure(during)) << during;
  EXPECT_TRUE(isChannelFailure(errorOf(channel->call("state"))));
  // Stop returned while the lingering process still holds the pipe.
  EXPECT_FALSE(fs::exists(lingered));
  platform::writeBytes(workspace / "lingered.release", "");
}

TEST_F(EngineChannel, KillReleasesACallerWhileAProcessTheEngineLeftHoldsItsOutput) {
  auto lingered = workspace / "lingered";
  auto channel = start({"orphan:" + platform::utf8FromPath(lingered), "hang"});
  std::string during;
  std::thread caller([&] { during = errorOf(channel->call("slow")); });
  // Without the pause the kill would mostly win the race, and the blocked read would seldom be
  // tested.
  std::this_thread::sleep_for(100ms);  // usually in its read by now; either way it ends
  EXPECT_TRUE(channel->kill());
  caller.join();
  EXPECT_TRUE(isChannelFailure(during)) << during;
  EXPECT_FALSE(fs::exists(lingered));
  platform::writeBytes(workspace / "lingered.release", "");
}

TEST_F(EngineChannel, ErrorOutputIsAppendedToTheLog) {
  // Earlier content must survive, which tells appending from truncating.
  platform::writeBytes(workspace / "desktop.log", "earlier\n");
  auto channel = start({"stderr:engine said\n", "echo"});
  EXPECT_TRUE(answerOK(channel->call("state")));
  EXPECT_EQ(channel->stop(), 0);
  EXPECT_EQ(platform::readBytes(workspace / "desktop.log"), "earlier\nengine said\n");
}

TEST_F(EngineChannel, AnUnusableLogDoesNotKeepTheEngineFromRunning) {
  // A folder with the log's name makes opening it fail on every platform.
  fs::create_directories(workspace / "desktop.log");
  auto channel = start({"stderr:lost", "echo"});
  EXPECT_TRUE(answerOK(channel->call("state")));
  EXPECT_EQ(channel->stop(), 0);
}

TEST_F(EngineChannel, CallsFromSeveralThreadsGetTheirOwnAnswers) {
  auto channel = start({});
  constexpr int threads = 4;
  constexpr int calls = 50;
  // The latch holds the threads back until all four are running, so that their calls overlap.
  testLatch ready(threads);
  std::vector<std::thread> callers;
  std::vector<int> mismatches(threads);
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&, t] {
      ready.arrive_and_wait();
      for (int i = 0; i < calls; ++i) {
        jsonValue body = {{"call", i}, {"thread", t}};
        // The path and the body both carry the thread number, so an answer handed to the wrong
        // thread can't match. The session is empty because no login took place.
        auto expected = engineRequestLine("echo-" + std::to_string(t), body, "");
        // The echoed line comes without the line feed that ends a request.
        expected.pop_back();
        if (echoedLine(channel->call("echo-" + std::to_string(t), body)) != expected) {
          // Each thread writes only its own element, and the vector is read after the joins, so no
          // lock is needed.
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(mismatches, std::vector<int>(threads, 0));
}

}  // namespace
}  // namespace talvek
