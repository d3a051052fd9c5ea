/*
 * Runs the engine as a hidden child process and exchanges one JSON line each way with it over its
 * standard input and output. startEngineChild attaches the pipes and the log, then hands the child
 * to an engine object. call() keeps the mutex from the write to the end of the read, which ties
 * each response to its request. A blocked call can hold that mutex for as long as the child is
 * silent, so stop() and kill() free it by ending the child and releasing the pipes.
 */
#include "engine/engine_channel.h"

#include <algorithm>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "base/answer.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace talvek {

platform::childSpec commercialEngineCommand(const std::filesystem::path& installRoot,
                                            std::vector<std::string> arguments) {
  platform::childSpec command;
  command.program = installRoot / "TALVEK POS.exe";
  command.arguments = std::move(arguments);
  command.workingFolder = installRoot / "_internal";
  return command;
}

// Members are initialised in declaration order: cmd must stay declared before the pipes taken from
// it, and outputPipe before its reader.
engine::engine(platform::childProcess child)
    : cmd(std::move(child)),
      input(cmd.input()),
      outputPipe(cmd.output()),
      output(outputPipe, std::string(engineStoppedText)) {}

engine::~engine() { (void)kill(); }

jsonValue engine::call(std::string_view path, const jsonValue& body) {
  std::lock_guard lock(mu);
  std::string line;
  try {
    // A throw here comes before anything is written, so the channel stays in step for the next
    // call.
    line = engineRequestLine(path, body, session);
  } catch (const std::exception&) {
    return failAnswer(engineUnavailableText);
  }
  if (!input.write(line)) return failAnswer(engineUnavailableText);
  switch (readResponseLine(output, engineResponseLimit, line)) {
    case responseLine::ended:
      return failAnswer(engineStoppedText);
    case responseLine::tooLong:
      return failAnswer(engineInvalidText);
    case responseLine::complete:
      break;
  }
  return engineResponse(line, path, session);
}

void engine::closeInput() {
  std::lock_guard lock(mu);
  (void)cmd.input().close();
}

result<int> engine::stop(std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + limit;
  std::promise<void> finished;
  auto done = finished.get_future();
  std::thread task;
  try {
    // The exchange may block on the mutex or on a silent child, so it runs apart from the timed
    // wait.
    task = std::thread([&] {
      (void)call("stop");
      closeInput();
      finished.set_value();
    });
  } catch (const std::system_error&) {
    // Without a task there is no way to bound the wait: the child is killed.
  }

  std::optional<int> code;
  if (task.joinable() && done.wait_until(deadline) == std::future_status::ready) {
    // The wait gets what the exchange left over: with a limit of 200 ms and 150 ms spent, 50 ms
    // remain. A passed deadline becomes 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    auto waited = cmd.wait(std::max(left, std::chrono::milliseconds(0)));
    if (waited && *waited) code = **waited;
  }
  if (!code) (void)cmd.kill();
  releasePipes();
  // The task refers to this function's locals and must end before they do. Joining before the kill
  // and the release could block for ever.
  if (task.joinable()) task.join();
  if (code) return *code;
  auto waited = cmd.wait();
  if (!waited) return fail(waited.error());
  return waited->value_or(-1);
}

void engine::releasePipes() {
  // The child has ended or been killed, but a process it started may have inherited its
  // pipes: reading on until they close could wait for ever.
  input.release();
  outputPipe.release();
}

status engine::kill() {
  auto killed = cmd.kill();
  releasePipes();
  auto waited = cmd.wait();
  if (!killed) return killed;
  if (!waited) return fail(waited.error());
  return {};
}

result<std::unique_ptr<engine>> startEngine(const std::filesystem::path& installRoot,
                                            const std::filesystem::path& workspace) {
  return startEngineChild(commercialEngineCommand(installRoot, {"--internal-engine", "--data",
                                                                platform::utf8FromPath(workspace)}),
                          workspace);
}

result<std::unique_ptr<engine>> startEngineChild(platform::childSpec command,
                                                 const std::filesystem::path& workspace) {
  command.input = platform::stdioTarget::pipe();
  command.output = platform::stdioTarget::pipe();
  // A log that fails to open doesn't stop the launch.
  auto log = platform::openForAppend(workspace / "desktop.log");
  command.errorOutput =
      log ? platform::stdioTarget::toFile(*log) : platform::stdioTarget::nothing();
  auto child = platform::launchHidden(command);
  if (!child) return fail(child.error());
  return std::make_unique<engine>(std::move(*child));
}

}  // namespace talvek
