#pragma once

// The standard streams of the test runtime stand-in, reached without the host's C
// library, as a runtime with a C library of its own reaches them.

#include <cstddef>
#include <string>

namespace talvek::testruntime {

// Reads what is there of standard input, up to size bytes; 0 at its end or on an error.
std::size_t readInput(char* into, std::size_t size);
void writeOutput(const std::string& text);
void writeErrorOutput(const std::string& text);

}  // namespace talvek::testruntime
