// A scripted engine child for the engine channel tests and benchmark. It reads one
// request line at a time and answers each as the next step of its script says; once
// the script is done it answers every request with the echo step, and it ends with
// status 0 when its input ends (status 4 when steps that wait for a request are left).
//
// The script is the list of arguments; started as the launcher's engine child (first
// argument --internal-engine) it is the variable TALVEK_FAKE_ENGINE_SCRIPT instead, one
// step a line. Steps:
//   echo          answer {"ok":true,"result":{"line":REQUEST LINE}}
//   launch        answer {"ok":true,"result":{"arguments":[...],"folder":WORKING FOLDER}}
//   session:T     answer ok with a result that hands out session T
//   refuse:T      answer a failure whose result holds session T
//   raw:TEXT      answer TEXT as the response line
//   pad:N         answer {"ok":true,"pad":"xx..."}, N bytes before the line feed
//   expect:PATH   answer {"ok":true} when the request's path is PATH, else end with 5
//   exit:CODE     take the request, then end with CODE without answering
//   hang          take the request and never answer
//   stderr:TEXT   write TEXT to the error output (takes no request)
//   orphan:PATH   start this program again with the step linger:PATH and this engine's
//                 standard output as its own, wait until it runs, and leave it running
//                 (takes no request)
//   linger:PATH   create PATH.started; end when PATH.release appears or PATH.started is
//                 gone, or after 30 seconds by creating the file PATH (takes no request)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/json_record.h"
#include "base/program_entry.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/path_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using nlohmann::json;

void answer(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

talvek::platform::ownedHandle standardOutputCopy() {
#ifdef _WIN32
  HANDLE self = GetCurrentProcess();
  HANDLE copy = INVALID_HANDLE_VALUE;
  DuplicateHandle(self, GetStdHandle(STD_OUTPUT_HANDLE), self, &copy, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  return talvek::platform::ownedHandle(reinterpret_cast<std::intptr_t>(copy));
#else
  return talvek::platform::ownedHandle(::dup(STDOUT_FILENO));
#endif
}

std::filesystem::path withSuffix(const std::string& path, const char* suffix) {
  return talvek::platform::pathFromUTF8(path + suffix);
}

// Waits up to limit for the file to appear.
bool appears(const std::filesystem::path& path, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A process of its own that holds this one's standard output open after it has ended.
// It is running (not still starting) when this returns true.
bool startOrphan(const std::string& marker) {
  talvek::platform::file output(standardOutputCopy(), false);
  talvek::platform::childSpec spec;
  spec.program = talvek::platform::executablePath().value();
  spec.arguments = {"linger:" + marker};
  spec.output = talvek::platform::stdioTarget::toFile(output);
  return talvek::platform::launchHidden(spec).has_value() &&
         appears(withSuffix(marker, ".started"), std::chrono::seconds(30));
}

int linger(const std::string& marker) {
  auto started = withSuffix(marker, ".started");
  auto release = withSuffix(marker, ".release");
  std::ofstream(started) << "started";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    // Released, or the test's folder is gone.
    if (std::filesystem::exists(release) || !std::filesystem::exists(started)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ofstream(talvek::platform::pathFromUTF8(marker)) << "done";
  return 0;
}

std::vector<std::string> scriptOf(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "--internal-engine") return args;
  std::vector<std::string> steps;
  std::string text =
      talvek::platform::environmentVariable("TALVEK_FAKE_ENGINE_SCRIPT").value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    steps.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

int run(const std::vector<std::string>& args) {
#ifdef _WIN32
  // Lines and log text byte for byte, as an engine writes them.
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
#endif
  auto steps = scriptOf(args);
  std::size_t next = 0;
  std::string request;
  for (;;) {
    bool scripted = next < steps.size();
    std::string step = scripted ? steps[next++] : "echo";
    auto colon = step.find(':');
    std::string name = step.substr(0, colon);
    std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (name == "stderr") {
      std::fwrite(value.data(), 1, value.size(), stderr);
      std::fflush(stderr);
      continue;
    }
    if (name == "orphan") {
      if (!startOrphan(value)) return 7;
      continue;
    }
    if (name == "linger") return linger(value);
    if (!std::getline(std::cin, request)) return scripted ? 4 : 0;
    if (name == "echo") {
      answer(talvek::jsonText(json{{"ok", true}, {"result", {{"line", request}}}}));
    } else if (name == "launch") {
      auto folder = talvek::platform::utf8FromPath(std::filesystem::current_path());
      answer(talvek::jsonText(
          json{{"ok", true}, {"result", {{"arguments", args}, {"folder", folder}}}}));
    } else if (name == "session") {
      answer(
          talvek::jsonText(json{{"ok", true}, {"result", {{"session", value}, {"user", "fake"}}}}));
    } else if (name == "refuse") {
      answer(talvek::jsonText(json{{"error", "The password is incorrect."},
                                   {"ok", false},
                                   {"result", {{"session", value}}}}));
    } else if (name == "raw") {
      answer(value);
    } else if (name == "pad") {
      std::string head = R"({"ok":true,"pad":")";
      std::size_t size = std::stoul(value);
      answer(head + std::string(size - head.size() - 2, 'x') + "\"}");
    } else if (name == "expect") {
      auto parsed = json::parse(request, nullptr, false);
      if (!parsed.is_object() || parsed.value("path", "") != value) return 5;
      answer(R"({"ok":true})");
    } else if (name == "exit") {
      return std::stoi(value);
    } else if (name == "hang") {
      std::this_thread::sleep_for(std::chrono::minutes(10));
      return 6;
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      return 99;
    }
  }
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
