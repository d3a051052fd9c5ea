/*
 * Moves bytes straight through the read and write system calls on descriptors 0, 1 and 2, with no
 * buffer in between.
 */
#include <unistd.h>

#include "engine/test_tools/test_streams.h"

namespace talvek::testruntime {
namespace {

void writeTo(int stream, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    // May take fewer bytes than offered, so the loop resumes after those written.
    const ssize_t written = write(stream, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

std::size_t readInput(char* into, std::size_t size) {
  const ssize_t got = read(0, into, size);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void writeOutput(const std::string& text) { writeTo(1, text); }

void writeErrorOutput(const std::string& text) { writeTo(2, text); }

}  // namespace talvek::testruntime
