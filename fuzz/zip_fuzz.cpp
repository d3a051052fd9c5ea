// Opens the input as a ZIP archive and reads every entry (bounded): an entry that reads
// to its end without error gave exactly its recorded size and CRC-32, and never more
// than its recorded size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/byte_source.h"
#include "base/raw_inflate.h"
#include "base/zip_reader.h"

namespace {

constexpr std::size_t entryLimit = 64;
constexpr std::uint64_t outputLimit = 8 << 20;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  talvek::memoryReader source(std::string_view(reinterpret_cast<const char*>(data), size));
  auto archive = talvek::zipArchive::open(source, size);
  if (!archive) return 0;
  static char buffer[65536];
  std::uint64_t total = 0;
  std::size_t opened = 0;
  for (const auto& entry : archive->entries()) {
    static_cast<void>(entry.kind());
    static_cast<void>(entry.permissions());
    char header[30];
    static_cast<void>(archive->readRaw(entry.localHeaderOffset, header));
    if (++opened > entryLimit || total >= outputLimit) break;
    auto reader = archive->openEntry(entry);
    if (!reader) continue;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    for (;;) {
      auto n = (*reader)->read(buffer);
      if (!n) break;
      if (*n == 0) {
        check(produced == entry.uncompressedSize && crc == entry.crc32);
        break;
      }
      produced += *n;
      total += *n;
      check(produced <= entry.uncompressedSize);
      crc = talvek::crc32Update(crc, std::span(buffer, *n));
      if (total >= outputLimit) break;
    }
  }
  return 0;
}
