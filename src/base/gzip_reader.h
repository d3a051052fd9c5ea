#pragma once

#include <memory>
#include <span>

#include "base/byte_source.h"
#include "base/error.h"

namespace talvek {

// Streaming gzip decoder (RFC 1952). Members written one after another read as one
// continuous stream. After a complete member the input must end or hold another
// member: any other trailing byte fails with the header error, and a partial header
// with the end-of-data error.
//
// Error texts: gzipHeaderError for input that is not gzip, gzipCorruptError for
// undecodable deflate data, gzipChecksumError when a member's CRC-32 or size trailer
// disagrees with its data, gzipEndError when the input stops inside a member. Errors of
// the source pass through unchanged. Once read() has failed it keeps failing.
inline constexpr const char* gzipHeaderError = "gzip: invalid header";
inline constexpr const char* gzipCorruptError = "gzip: corrupt data";
inline constexpr const char* gzipChecksumError = "gzip: invalid checksum";
inline constexpr const char* gzipEndError = "gzip: unexpected end of data";

class gzipReader final : public byteReader {
 public:
  // Reads and checks the first member's header; empty input is not gzip.
  static result<gzipReader> open(byteReader& source);

  ~gzipReader() override;
  gzipReader(gzipReader&&) noexcept;
  gzipReader& operator=(gzipReader&&) noexcept;

  result<std::size_t> read(std::span<char> into) override;

 private:
  struct state;
  explicit gzipReader(std::unique_ptr<state> s);
  std::unique_ptr<state> state_;
};

}  // namespace talvek
