#pragma once

// The entry point of a program whose work is a function `int run(arguments)` taking its
// arguments after the program name as UTF-8 strings: on Windows from the wide command
// line (wmain), elsewhere as given.

#include <string>
#include <vector>

#ifdef _WIN32
#include "base/utf16.h"

#define TALVEK_PROGRAM_ENTRY(run)                                                             \
  int wmain(int argc, wchar_t** argv) {                                                       \
    return run(talvek::utf16Arguments(argc, reinterpret_cast<const char16_t* const*>(argv))); \
  }
#else
#define TALVEK_PROGRAM_ENTRY(run) \
  int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
