// The child program of the platform tests. Its arguments are a list of commands,
// run in order:
//   echo             copy standard input to standard output until it ends
//   args ...         print every further argument followed by a NUL byte
//   flood N          write N bytes to standard output and N to standard error, in
//                    alternating 4096-byte pieces
//   stdout TEXT      write TEXT to standard output
//   stderr TEXT      write TEXT to standard error
//   cwd              print the working folder
//   env NAME         print the variable's value
//   environment      print every variable as NAME=value followed by a NUL byte
//   parent           print the id updateParentPID gives
//   image PID        print the image path updateProcessImage gives, or its error
//   user             print the real and effective user and group ids and the
//                    supplementary groups (Linux)
//   into PATH        send the standard output of the commands after it to that file
//   sleep MS         sleep
//   spawn N ...      start a copy of this program that runs the next N arguments as its
//                    commands, and print its process id and a newline
//   spawn-tree N ... the same, with the copy started as a whole tree
//   exit CODE        end with that exit code
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/program_entry.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/update_process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwchar>
#else
#include <grp.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// "uid euid gid egid groups...", space-separated; empty on Windows.
std::string userIds() {
#ifdef _WIN32
  return {};
#else
  std::string text = std::to_string(::getuid()) + ' ' + std::to_string(::geteuid()) + ' ' +
                     std::to_string(::getgid()) + ' ' + std::to_string(::getegid());
  gid_t groups[256];
  int count = ::getgroups(256, groups);
  for (int i = 0; i < count; ++i) text += ' ' + std::to_string(groups[i]);
  return text;
#endif
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    std::wstring_view text(entry);
    entries.push_back(talvek::utf8FromUTF16(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size())));
  }
  FreeEnvironmentStringsW(block);
#else
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
#endif
  return entries;
}

int run(const std::vector<std::string>& args) {
  using namespace talvek::platform;
#ifdef _WIN32
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
#endif
  std::vector<childProcess> spawned;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& command = args[i];
    auto next = [&] { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (command == "echo") {
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin)) {
        std::fwrite(buffer, 1, n, stdout);
      }
      std::fflush(stdout);
    } else if (command == "args") {
      while (i + 1 < args.size()) put(stdout, next() + '\0');
    } else if (command == "flood") {
      std::size_t left = std::stoul(next());
      while (left > 0) {
        std::size_t piece = std::min<std::size_t>(left, 4096);
        put(stdout, std::string(piece, 'o'));
        put(stderr, std::string(piece, 'e'));
        left -= piece;
      }
    } else if (command == "stdout") {
      put(stdout, next());
    } else if (command == "stderr") {
      put(stderr, next());
    } else if (command == "cwd") {
      put(stdout, utf8FromPath(std::filesystem::current_path()));
    } else if (command == "env") {
      put(stdout, environmentVariable(next()).value_or("(unset)"));
    } else if (command == "environment") {
      for (const auto& entry : environmentEntries()) put(stdout, entry + '\0');
    } else if (command == "parent") {
      put(stdout, std::to_string(updateParentPID()));
    } else if (command == "image") {
      auto opened = updateProcessImage(static_cast<std::uint32_t>(std::stoul(next())));
      put(stdout, opened ? utf8FromPath(opened->image) : "error: " + opened.error().text);
    } else if (command == "user") {
      put(stdout, userIds());
    } else if (command == "into") {
      if (!std::freopen(next().c_str(), "wb", stdout)) return 98;
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(next())));
    } else if (command == "spawn" || command == "spawn-tree") {
      std::size_t count = std::stoul(next());
      std::vector<std::string> commands;
      while (count-- > 0) commands.push_back(next());
      auto started = launchHidden({.program = executablePath().value(),
                                   .arguments = commands,
                                   .wholeTree = command == "spawn-tree"});
      if (!started) return 97;
      put(stdout, std::to_string(started->id()) + '\n');
      spawned.push_back(std::move(*started));  // dropping a tree would end it
    } else if (command == "exit") {
      return std::stoi(next());
    } else {
      put(stderr, "unknown command " + command);
      return 99;
    }
  }
  return 0;
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
