#pragma once

// Test fixtures compressed with zlib's own encoder (header-only; tests include it).

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace talvek {

// Compresses `data` with zlib's deflate: windowBits -15 gives raw deflate, 31 a gzip
// member (with `header`, when given, for the optional gzip header fields).
inline std::string deflateBytes(std::string_view data, int windowBits, gz_header* header = nullptr,
                                int level = Z_DEFAULT_COMPRESSION) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (header) deflateSetHeader(&stream, header);
  std::string out(deflateBound(&stream, data.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace talvek
