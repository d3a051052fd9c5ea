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
//   sleep MS         sleep
//   exit CODE        end with that exit code
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/path_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "base/utf16.h"
#endif

namespace {

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int run(const std::vector<std::string>& args) {
  using namespace talvek::platform;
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
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(next())));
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

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return run(talvek::utf16Arguments(argc, reinterpret_cast<const char16_t* const*>(argv)));
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
