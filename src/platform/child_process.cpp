/*
 * Starts child processes with prepared standard streams, waits for them and, in runAndCapture,
 * collects their output. launchHidden prepares both ends of each stream, gives the child's ends to
 * start and keeps the parent's in the returned object. runAndCapture then serves every open pipe
 * on its own thread while the calling thread waits, kills the child when time runs out, and joins
 * the threads before it reads what they gathered.
 */
#include "platform/child_process.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>
#include <thread>

namespace talvek::platform {
namespace {

constexpr std::chrono::milliseconds treePollInterval(20);

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Reads the pipe to its end, keeping at most limit bytes.
void drain(file& pipe, std::string& into, std::size_t limit, bool& truncated) {
  std::array<char, 65536> buffer;
  for (;;) {
    auto n = pipe.read(buffer);
    if (!n || *n == 0) return;
    // With limit 100, 90 bytes held and 30 read, keep is 10 and the rest is dropped. Reading goes
    // on past the limit so that the child does not block on a full pipe.
    std::size_t keep = std::min(*n, limit - std::min(limit, into.size()));
    into.append(buffer.data(), keep);
    if (keep < *n) truncated = true;
  }
}

}  // namespace

result<std::optional<int>> childProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  using clock = std::chrono::steady_clock;
  // Without a limit this deadline is already past, but the loop below consults it only when limit
  // is set.
  const auto deadline = clock::now() + limit.value_or(std::chrono::milliseconds(0));
  auto code = waitForChild(limit);
  if (!code || !*code || !wholeTree_) return code;
  // What the child started may outlive it; the tree has no handle to wait on, so it is
  // looked at again and again.
  for (;;) {
    auto running = treeRunning();
    if (!running) return fail(running.error());
    if (!*running) return code;
    // Rounded up, so a remaining 0.4 ms counts as 1 ms and the wait does not end early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (limit && left.count() <= 0) return std::optional<int>();
    std::this_thread::sleep_for(limit ? std::min(left, treePollInterval) : treePollInterval);
  }
}

childProcess childProcess::adopt(ownedHandle process, std::int64_t id) {
  childProcess child;
  child.process_ = std::move(process);
  child.id_ = id;
  return child;
}

result<childProcess> launchHidden(const childSpec& spec) {
  // Process arguments and environment entries end at a NUL, so the system would see such an entry
  // cut short.
  bool nul = std::ranges::any_of(spec.arguments, holdsNul) ||
             (spec.environment && std::ranges::any_of(*spec.environment, holdsNul));
  if (nul) return fail("A child process argument or environment entry holds a NUL character.");
  // Both systems then find a relative program from the launcher's working folder, not
  // from the child's.
  std::error_code failed;
  auto program = std::filesystem::absolute(spec.program, failed);
  if (failed) return fail(failed.message(), failed.value());

  std::array<ownedHandle, 3> childEnds;
  std::array<file, 3> parentEnds;
  // The order matters: the index is the standard stream number, 0 input, 1 output, 2 error output.
  const stdioTarget* targets[] = {&spec.input, &spec.output, &spec.errorOutput};
  for (int number = 0; number < 3; ++number) {
    auto prepared = childProcess::prepareStdio(*targets[number], number);
    if (!prepared) return fail(prepared.error());
    childEnds[number] = std::move(prepared->child);
    parentEnds[number] = std::move(prepared->parent);
  }
  auto child = childProcess::start(spec, program, childEnds);
  if (!child) return child;
  child->input_ = std::move(parentEnds[0]);
  child->output_ = std::move(parentEnds[1]);
  child->errorOutput_ = std::move(parentEnds[2]);
  return child;
}

result<capturedRun> runAndCapture(childSpec spec, const captureOptions& options) {
  spec.output = stdioTarget::pipe();
  if (options.input) spec.input = stdioTarget::pipe();
  auto child = launchHidden(spec);
  if (!child) return fail(child.error());

  capturedRun run;
  bool outputTruncated = false;
  bool errorTruncated = false;
  std::vector<std::thread> workers;
  std::optional<error> threadFailure;
  try {
    workers.emplace_back(
        [&] { drain(child->output(), run.output, options.outputLimit, outputTruncated); });
    if (child->errorOutput().isOpen()) {
      workers.emplace_back([&] {
        drain(child->errorOutput(), run.errorOutput, options.outputLimit, errorTruncated);
      });
    }
    if (options.input) {
      // Written on a separate thread, since a child may fill its output before it has read all its
      // input. The close tells it that the input has ended.
      workers.emplace_back([&] {
        (void)child->input().write(*options.input);
        (void)child->input().close();
      });
    }
  } catch (const std::system_error& e) {
    threadFailure = error{"Could not start a thread: " + std::string(e.what()), e.code().value()};
  }

  // Without its reader threads the child may block on a full pipe: end it at once.
  result<std::optional<int>> ended = std::optional<int>();
  // After a thread failure ended stays an empty optional, so the child is killed by the same
  // branch as on a timeout, but timedOut stays false.
  if (!threadFailure) ended = child->wait(options.timeLimit);
  if (ended && !*ended) {
    run.timedOut = !threadFailure;
    if (auto killed = child->kill(); !killed) ended = fail(killed.error());
    if (ended) ended = child->wait();
  }
  // The workers write into run and the truncated flags by reference, so they must finish before
  // those are read or go out of scope. Destroying an unjoined thread would also terminate the
  // program.
  for (auto& worker : workers) worker.join();
  if (threadFailure) return fail(*threadFailure);
  if (!ended) return fail(ended.error());
  run.exitCode = **ended;
  run.truncated = outputTruncated || errorTruncated;
  return run;
}

}  // namespace talvek::platform
