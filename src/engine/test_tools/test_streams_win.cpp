/*
 * Moves raw bytes between the caller and the process's standard handles, with no C runtime
 * buffering or newline translation in between.
 */
#include <windows.h>

#include "engine/test_tools/test_streams.h"

namespace talvek::testruntime {
namespace {

void writeTo(DWORD stream, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::size_t readInput(char* into, std::size_t size) {
  DWORD got = 0;
  // A failed read gives 0, just as the end of the input does.
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), into, static_cast<DWORD>(size), &got, nullptr))
    return 0;
  return got;
}

void writeOutput(const std::string& text) { writeTo(STD_OUTPUT_HANDLE, text); }

void writeErrorOutput(const std::string& text) { writeTo(STD_ERROR_HANDLE, text); }

}  // namespace talvek::testruntime
