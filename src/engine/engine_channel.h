#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffered_reader.h"
#include "base/error.h"
#include "base/json_record.h"
#include "engine/engine_channel_protocol.h"
#include "platform/child_process.h"
#include "platform/releasable_pipe.h"

namespace talvek {

// How long shutdown waits for the engine to finish before it is killed.
inline constexpr std::chrono::milliseconds engineStopLimit{20000};

// The launcher itself (TALVEK POS.exe in the install root) as a child with these
// arguments, working in _internal, inheriting the environment. Prepared, not started.
platform::childSpec commercialEngineCommand(const std::filesystem::path& installRoot,
                                            std::vector<std::string> arguments);

// The running engine child and its channel: one request line out, one response line
// back, strictly in turn. call() may be used from any thread; stop() and kill() belong
// to the owner. Writing to a child that has gone relies on
// platform::quietChildProcessErrors() having run (no SIGPIPE).
class engine {
 public:
  explicit engine(platform::childProcess child);
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;
  // Kills the child when it is still running.
  ~engine();

  // One exchange; every failure comes back as a response with `ok` false and `error`.
  // The engine's session token is added to each request and taken out of the result
  // that hands one out; a successful "auth-logout" ends it. No time limit.
  jsonValue call(std::string_view path, const jsonValue& body = nullptr);

  // Shutdown: sends "stop", closes the child's input and waits for the child to end; a
  // child still running when limit has passed is killed. Returns its exit status. Once
  // the child has ended, every call() in progress or to come fails at once, even while a
  // process the engine left running holds its pipes open.
  result<int> stop(std::chrono::milliseconds limit = engineStopLimit);

  // Ends the child at once, without "stop", collects it and fails every call() as stop()
  // does.
  status kill();

 private:
  void closeInput();
  void releasePipes();

  std::mutex mu;  // held for exactly one exchange (or the closing of the input)
  std::string session;
  platform::childProcess cmd;
  platform::releasablePipe input, outputPipe;
  bufferedReader output;  // over outputPipe
};

// Starts the engine child: the launcher with --internal-engine --data WORKSPACE.
result<std::unique_ptr<engine>> startEngine(const std::filesystem::path& installRoot,
                                            const std::filesystem::path& workspace);

// Starts command as the engine child: hidden, standard input and output connected to the
// channel, error output appended to desktop.log in the workspace (created 0600; when it
// cannot be opened the child's error output goes nowhere).
result<std::unique_ptr<engine>> startEngineChild(platform::childSpec command,
                                                 const std::filesystem::path& workspace);

}  // namespace talvek
