/*
 * Hashes an open update file in pieces of one buffer and compares size and digest with the
 * expected ones, using one open handle throughout so that a path exchanged meanwhile has no
 * effect.
 */
#include "updater/update_hash.h"

#include <memory>

#include "base/digest.h"

namespace talvek {

result<std::string> updateFileSHA256(platform::file& file) {
  file.seek(0);
  sha256 digest;
  auto buffer = std::make_unique<char[]>(updateCopyBufferSize);
  for (;;) {
    auto n = file.read(std::span(buffer.get(), updateCopyBufferSize));
    if (!n) {
      file.seek(0);
      return fail(n.error());
    }
    if (*n == 0) break;
    digest.update(std::string_view(buffer.get(), *n));
  }
  file.seek(0);
  return digest.finishHex();
}

status hashUpdateReader(platform::file& file, std::string_view expectedSHA256,
                        std::int64_t expectedBytes) {
  file.seek(0);
  auto identity = file.identity();
  if (!identity) return fail(identity.error());
  // The negative case is tested before the cast, which would turn -1 into the largest 64-bit
  // value. A wrong size is refused without reading the content.
  if (identity->kind != platform::fileKind::regular || expectedBytes < 0 ||
      identity->size != static_cast<std::uint64_t>(expectedBytes))
    return fail("Update file size does not match.");
  auto digest = updateFileSHA256(file);
  if (!digest) return fail(digest.error());
  // A file that grew or shrank while it was read gives another digest as well.
  if (*digest != expectedSHA256)
    return fail("Update verification failed. The download was not installed.");
  return {};
}

}  // namespace talvek
