// Decodes the input as gzip through reads of changing sizes, up to a bounded amount of
// output; an error, once reported, must be reported again by the next read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/byte_source.h"
#include "base/gzip_reader.h"

namespace {

constexpr std::size_t outputLimit = 8 << 20;
constexpr std::size_t readSizes[] = {1, 7, 4096, 65536, 3};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvek::memoryReader source(std::string_view(reinterpret_cast<const char*>(data), size));
  auto reader = talvek::gzipReader::open(source);
  if (!reader) return 0;
  static char buffer[65536];
  std::size_t total = 0;
  for (std::size_t i = 0; total < outputLimit; ++i) {
    auto n = reader->read(std::span(buffer, readSizes[i % std::size(readSizes)]));
    if (!n) {
      auto again = reader->read(buffer);
      check(!again.has_value() && again.error() == n.error());
      break;
    }
    if (*n == 0) break;
    total += *n;
  }
  return 0;
}
