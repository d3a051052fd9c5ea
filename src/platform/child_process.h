#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file.h"
#include "platform/handle.h"

namespace talvek::platform {

// Where one of a child's standard streams goes.
struct stdioTarget {
  enum class kind { nothing, pipe, file };
  kind to = kind::nothing;
  // kind file: the caller keeps it open until the child has started.
  const platform::file* target = nullptr;

  static stdioTarget nothing() { return {}; }  // the null device
  static stdioTarget pipe() { return {kind::pipe, nullptr}; }
  // An open file, for example one from openForAppend.
  static stdioTarget toFile(const platform::file& f) { return {kind::file, &f}; }
};

struct childSpec {
  std::filesystem::path program;        // relative: to the launcher's working folder
  std::vector<std::string> arguments;   // after the program itself
  std::filesystem::path workingFolder;  // empty: the launcher's own
  // "NAME=value" entries; none: the launcher's environment.
  std::optional<std::vector<std::string>> environment;
  stdioTarget input, output, errorOutput;
  // The child and every process it starts form one tree: wait() reports the end only when
  // all of them have ended, and kill() ends all of them. Windows: a job object that ends
  // the tree also when the launcher drops the child or dies (the last handle to the job
  // closes); Linux: a new process group (a process that leaves the group, or starts a new
  // session, leaves the tree too; nothing ends the group when the launcher dies).
  bool wholeTree = false;
};

// A started child. Its pipe ends belong to it; the others are not open. Dropping it does
// not stop the child (on Linux a child never waited for stays a zombie until the
// launcher ends), except a wholeTree child on Windows, whose tree ends with the job. One thread at
// a time uses it; the pipe ends may each be used by a thread of their own.
class childProcess {
 public:
  childProcess(childProcess&&) noexcept = default;
  childProcess& operator=(childProcess&&) noexcept = default;

  file& input() { return input_; }
  file& output() { return output_; }
  file& errorOutput() { return errorOutput_; }
  std::int64_t id() const { return id_; }

  // A child started by other means: process is its handle (Linux: a pidfd, or none) and
  // id its process id; on Linux it must be a child of this process.
  static childProcess adopt(ownedHandle process, std::int64_t id);

  // Waits for the child to end, at most limit when given. The exit code, or nothing when
  // the limit passed first. On Linux a child ended by a signal gives 128 plus the signal.
  // With wholeTree the child's code comes back only once the whole tree has ended.
  result<std::optional<int>> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Ends the child at once (SIGKILL, TerminateProcess with exit code 1), with wholeTree
  // every process of the tree (the process group, TerminateJobObject); a child that has
  // already ended is left alone. wait() collects it.
  status kill();

 private:
  friend result<childProcess> launchHidden(const childSpec& spec);
  childProcess() = default;

  // The child's handle for one standard stream and, for a pipe, the launcher's end.
  struct stdioEnds {
    ownedHandle child;
    file parent;
  };
  static result<stdioEnds> prepareStdio(const stdioTarget& target, int number);
  // Starts program with the child's ends of the three standard streams.
  static result<childProcess> start(const childSpec& spec, const std::filesystem::path& program,
                                    const std::array<ownedHandle, 3>& standard);

  // wait() for the child alone.
  result<std::optional<int>> waitForChild(std::optional<std::chrono::milliseconds> limit);
  // Whether a process of the tree still runs.
  result<bool> treeRunning() const;

  ownedHandle process_;  // Windows: the process; Linux: a pidfd where the kernel has them
  ownedHandle job_;      // Windows, wholeTree: the job object that holds the tree
  bool wholeTree_ = false;
  std::int64_t id_ = 0;
  std::optional<int> exitCode_;
  file input_, output_, errorOutput_;
};

// Starts the program hidden: Windows: no console window (CREATE_NO_WINDOW) and shown
// hidden (SW_HIDE), inheriting the quiet error mode and no handles but its three
// standard ones; Linux: posix_spawn with every descriptor but the three standard ones
// closed and the default signal handling. A failure to start is the system's error.
// Arguments and environment entries cannot hold a NUL character.
result<childProcess> launchHidden(const childSpec& spec);

struct captureOptions {
  std::chrono::milliseconds timeLimit{std::chrono::minutes(5)};
  // Bytes kept of each captured stream; the rest is read and dropped.
  std::size_t outputLimit = 1 << 20;
  // Written to the child's standard input, which is then closed.
  std::optional<std::string> input = std::nullopt;
};

struct capturedRun {
  bool timedOut = false;  // killed at the time limit
  int exitCode = 0;
  std::string output;
  std::string errorOutput;  // only when spec.errorOutput is a pipe
  bool truncated = false;   // a stream went past outputLimit
};

// Runs the child with its standard output captured, killing it when timeLimit passes.
// Every pipe is read (or written) on a thread of its own, so a child that fills both
// output pipes never blocks. The pipes are read to their end, that is until every
// process that inherited them (the child and anything it left running) has closed them.
result<capturedRun> runAndCapture(childSpec spec, const captureOptions& options);

// The process-wide settings for children and pipes, set once at start-up: Windows: the
// error mode gains SEM_FAILCRITICALERRORS, SEM_NOGPFAULTERRORBOX and
// SEM_NOOPENFILEERRORBOX, which children inherit, so no system error dialog appears;
// Linux: SIGPIPE is ignored, so writing to a child that has gone fails with EPIPE
// instead of ending the launcher (children get the default handling back).
void quietChildProcessErrors();

}  // namespace talvek::platform
