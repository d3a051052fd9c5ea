// Stands in for the updated application in the apply tests. It reads
// "_internal/double.json" in its working folder: {"version": V, "resume": MODE}.
//   --verify-package          prints a passing package check of version V
//   --update-resume TOKEN ... writes its arguments, one a line, into "app-args.txt" of
//                             the folder after --update-cache and then acts by MODE:
//     ready        reports ready (app-ready.json: TOKEN, V, its process id), then stays
//     ready-exit   reports ready and exits at once
//     ready-die    reports ready and exits 100 ms later
//     exit         exits at once with code 3
//     never        stays without reporting ready
//     wrong-token  reports ready with another token, then stays
//     wrong-version reports ready with another version, then stays
//     exit-after-failed-rollback  leaves a "failed-internal" in the install root's stage
//                  folder, as an interrupted rollback would, and exits with code 3
//     never-held   (Linux) stays without reporting ready, traced by a process outside the
//                  install root that keeps its end from its parent until 10 s after it
//                  started, as a process that cannot be ended at once; exits with code 5
//                  when it cannot be traced
// "Stays" means a minute; the tests end it sooner.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json_record.h"
#include "base/program_entry.h"
#include "platform/path_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ptrace.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

long long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return getpid();
#endif
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written under another name first, so the reader never sees half a record.
void writeAtomically(const fs::path& path, const std::string& text) {
  auto part = fs::path(path) += ".part";
  std::ofstream(part, std::ios::binary) << text;
  fs::rename(part, path);
}

#ifndef _WIN32
// A child traces this process and then becomes /bin/sleep: the kernel reports a traced
// process's end to its tracer first, so its parent cannot collect it until the tracer
// ends. Returns once the tracer is attached.
bool holdEndFromParent(int seconds) {
  int attachedPipe[2];
  if (::pipe(attachedPipe) != 0) return false;
  const pid_t self = ::getpid();
  const auto duration = std::to_string(seconds);
  const pid_t tracer = ::fork();
  if (tracer < 0) return false;
  if (tracer == 0) {
    char attached = ::ptrace(PTRACE_SEIZE, self, nullptr, nullptr) == 0 ? '1' : '0';
    (void)!::write(attachedPipe[1], &attached, 1);
    ::execl("/bin/sleep", "sleep", duration.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(attachedPipe[1]);
  char attached = '0';
  const bool held = ::read(attachedPipe[0], &attached, 1) == 1 && attached == '1';
  ::close(attachedPipe[0]);
  return held;
}
#endif

int run(const std::vector<std::string>& args) {
  using namespace talvek;
  auto settings = parseJSON(readText(fs::path("_internal") / "double.json"), 65536);
  if (!settings || !settings->is_object()) return 4;
  const std::string version = settings->value("version", "");
  const std::string mode = settings->value("resume", "");

  if (args.size() == 1 && args[0] == "--verify-package") {
    jsonValue check = {{"ok", true}, {"commercial", true}, {"version", version}};
    std::puts(jsonText(check).c_str());
    return 0;
  }
  if (args.size() < 2 || args[0] != "--update-resume") return 2;
  fs::path cache;
  std::string lines;
  for (std::size_t i = 0; i < args.size(); ++i) {
    lines += args[i] + "\n";
    if (args[i] == "--update-cache" && i + 1 < args.size())
      cache = platform::pathFromUTF8(args[i + 1]);
  }
  if (cache.empty()) return 2;
  writeAtomically(cache / "app-args.txt", lines);

  auto reportReady = [&](const std::string& token, const std::string& readyVersion) {
    jsonValue ready = {{"token", token}, {"version", readyVersion}, {"pid", processId()}};
    writeAtomically(cache / "app-ready.json", jsonText(ready));
  };
  const std::string& token = args[1];
  if (mode == "exit") return 3;
#ifndef _WIN32
  if (mode == "never-held" && !holdEndFromParent(10)) return 5;
#endif
  if (mode == "exit-after-failed-rollback") {
    fs::create_directories(fs::path(".talvek-update-stage") / "failed-internal");
    return 3;
  }
  if (mode == "ready" || mode == "ready-exit" || mode == "ready-die") reportReady(token, version);
  if (mode == "wrong-token") reportReady("00000000000000000000000000000000", version);
  if (mode == "wrong-version") reportReady(token, version + ".1");
  if (mode == "ready-exit") return 0;
  if (mode == "ready-die") {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
