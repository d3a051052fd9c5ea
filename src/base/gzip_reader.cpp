/*
 * Decodes a gzip stream member by member: the header is parsed by hand, the deflate data goes
 * through the raw inflater, and the trailer is compared with a running CRC-32 and size. Header
 * parser, inflater and trailer check all take bytes from one buffered input, so each must leave it
 * exactly at the start of the next part. open reads the first header; read then loops, crossing
 * from one member to the next without the caller seeing it.
 */
#include "base/gzip_reader.h"

#include <cstdint>
#include <optional>

#include "base/buffered_reader.h"
#include "base/raw_inflate.h"

namespace talvek {
namespace {

constexpr char methodDeflate = 8;
constexpr std::uint8_t flagHeaderCRC = 0x02;
constexpr std::uint8_t flagExtra = 0x04;
constexpr std::uint8_t flagName = 0x08;
constexpr std::uint8_t flagComment = 0x10;
constexpr std::uint8_t flagReserved = 0xE0;

// The header bytes after ID1, checked and skipped; the CRC-32 of the bytes taken
// covers what an FHCRC field protects.
class headerParser {
 public:
  explicit headerParser(bufferedReader& input) : input_(input) {
    // startMember has already consumed ID1, yet the header CRC covers it, so the checksum starts
    // with that byte.
    const char id1 = '\x1f';
    crc_ = crc32Update(0, std::span(&id1, 1));
  }

  status parse() {
    char fixed[9];  // ID2, CM, FLG, MTIME, XFL, OS
    if (auto s = take(fixed); !s) return s;
    const auto flags = static_cast<std::uint8_t>(fixed[2]);
    if (fixed[0] != '\x8b' || fixed[1] != methodDeflate || (flags & flagReserved) != 0) {
      return fail(gzipHeaderError);
    }
    if (flags & flagExtra) {
      char length[2];
      if (auto s = take(length); !s) return s;
      // The extra field can reach 65535 bytes and passes through a small buffer only for the
      // checksum: 600 bytes go as 256, 256 and 88.
      for (auto left = loadLittleEndian<std::uint16_t>(length); left > 0;) {
        char chunk[256];
        std::size_t n = std::min<std::size_t>(left, sizeof chunk);
        if (auto s = take(std::span(chunk, n)); !s) return s;
        left -= static_cast<std::uint16_t>(n);
      }
    }
    if (flags & flagName) {
      if (auto s = skipZeroTerminated(); !s) return s;
    }
    if (flags & flagComment) {
      if (auto s = skipZeroTerminated(); !s) return s;
    }
    if (flags & flagHeaderCRC) {
      char stored[2];
      // Read without take, because the stored CRC does not cover itself; it holds the low 16 bits
      // of the CRC-32.
      if (auto s = input_.readExact(stored); !s) return s;
      if (loadLittleEndian<std::uint16_t>(stored) != (crc_ & 0xFFFF)) return fail(gzipHeaderError);
    }
    return {};
  }

 private:
  status take(std::span<char> bytes) {
    if (auto s = input_.readExact(bytes); !s) return s;
    crc_ = crc32Update(crc_, bytes);
    return {};
  }

  status skipZeroTerminated() {
    for (;;) {
      auto byte = input_.readByte();
      if (!byte) return fail(byte.error());
      if (!*byte) return fail(gzipEndError);
      const char c = static_cast<char>(**byte);
      crc_ = crc32Update(crc_, std::span(&c, 1));
      if (c == 0) return {};
    }
  }

  bufferedReader& input_;
  std::uint32_t crc_;
};

// Reads the header of the member at the current input position; false when the input
// has ended instead.
result<bool> startMember(bufferedReader& input) {
  auto first = input.readByte();
  if (!first) return fail(first.error());
  if (!*first) return false;
  if (**first != 0x1f) return fail(gzipHeaderError);
  if (auto s = headerParser(input).parse(); !s) return fail(s.error());
  return true;
}

}  // namespace

struct gzipReader::state {
  explicit state(byteReader& source)
      : input(source, gzipEndError), inflater(input, gzipCorruptError) {}

  result<std::size_t> read(std::span<char> into);

  // Declared before inflater, which is constructed from it.
  bufferedReader input;
  rawInflater inflater;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // of the current member, modulo 2^32 like its trailer
  bool ended = false;
  std::optional<error> failed;
};

result<std::size_t> gzipReader::state::read(std::span<char> into) {
  while (!ended) {
    // Zero bytes means the member's deflate data has ended, so its trailer comes next.
    auto n = inflater.read(into);
    if (!n) return n;
    if (*n > 0) {
      crc = crc32Update(crc, into.first(*n));
      size += static_cast<std::uint32_t>(*n);
      return n;
    }
    char trailer[8];  // CRC-32, ISIZE
    if (auto s = input.readExact(trailer); !s) return fail(s.error());
    if (loadLittleEndian<std::uint32_t>(trailer) != crc ||
        loadLittleEndian<std::uint32_t>(trailer + 4) != size) {
      return fail(gzipChecksumError);
    }
    auto another = startMember(input);
    if (!another) return fail(another.error());
    // With no further member this ends the loop, and later reads return 0 as well.
    ended = !*another;
    inflater.restart();
    crc = 0;
    size = 0;
  }
  return std::size_t{0};
}

gzipReader::gzipReader(std::unique_ptr<state> s) : state_(std::move(s)) {}
gzipReader::~gzipReader() = default;
gzipReader::gzipReader(gzipReader&&) noexcept = default;
gzipReader& gzipReader::operator=(gzipReader&&) noexcept = default;

result<gzipReader> gzipReader::open(byteReader& source) {
  auto s = std::make_unique<state>(source);
  auto started = startMember(s->input);
  if (!started) return fail(started.error());
  if (!*started) return fail(gzipHeaderError);
  return gzipReader(std::move(s));
}

result<std::size_t> gzipReader::read(std::span<char> into) {
  if (state_->failed) return fail(*state_->failed);
  // An empty span must not reach the loop, where a zero count would pass for the end of a member.
  if (into.empty()) return std::size_t{0};
  auto n = state_->read(into);
  // Kept so that a retry repeats this error instead of reading on from the middle of a member.
  if (!n) state_->failed = n.error();
  return n;
}

}  // namespace talvek
