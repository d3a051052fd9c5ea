#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_source.h"
#include "base/error.h"
#include "base/zip_reader.h"
#include "updater/release_manifest.h"

namespace talvek {

inline constexpr std::uint64_t setupZipTailSize = 131072;
inline constexpr std::size_t setupReadChunk = 131072;
inline constexpr std::size_t setupEntryNameLimit = 240;

// The checked single entry of an "inno-setup-zip" transport, with the archive that
// opens it (which reads through the transport, so the transport must outlive it).
struct setupArchive {
  zipArchive archive;
  zipEntry entry;
};

// Lists the first release.bytes bytes of the transport as a ZIP archive and accepts it
// only when it holds exactly one safe ".exe" entry of release.setupBytes bytes laid out
// byte for byte as: local header at offset 0, name, extra field, data, an optional data
// descriptor (12 bytes, or 16 with its signature), one central directory header and the
// end record with its comment ending the transport. Besides the local header and its
// name and extra field, at most the last 131072 bytes and the descriptor are read.
// Errors of the ZIP reader and of reading pass through unchanged.
result<setupArchive> setupArchiveEntry(byteReaderAt& transport, const releaseInfo& release);

// Where the verified setup's bytes go while they are read.
class setupSink {
 public:
  virtual ~setupSink() = default;
  virtual status write(std::string_view bytes) = 0;
};

// Streams the setup that the transport carries (the transport itself for "inno-setup",
// its single ZIP entry for "inno-setup-zip") into the sink, if any, in 131072-byte
// chunks, and accepts it only when it is exactly release.setupBytes bytes with the
// SHA-256 release.setupSHA256 and inspectSetupPrefix reads the release's own version
// from its first 2 MiB. Errors of the ZIP reader, of reading, of the sink and of
// inspectSetupPrefix pass through unchanged.
status verifySetupTransport(byteReaderAt& transport, const releaseInfo& release,
                            setupSink* sink = nullptr);

}  // namespace talvek
