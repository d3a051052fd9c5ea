#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvek {

// The fields of a PNG's IHDR chunk that callers check before decoding.
struct pngImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bitDepth = 0;
  std::uint8_t colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
};

// One pixel as 16-bit alpha-premultiplied channels (each colour at most the alpha).
struct pixel64 {
  std::uint16_t r = 0;
  std::uint16_t g = 0;
  std::uint16_t b = 0;
  std::uint16_t a = 0;

  bool operator==(const pixel64&) const = default;
};

struct pngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<pixel64> pixels;  // rows from top to bottom, width pixels each

  const pixel64& at(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * width + x];
  }
};

// Images above this many pixels are refused unless the caller allows more
// (8 bytes per pixel: 256 MiB of decoded pixels).
inline constexpr std::uint64_t pngDefaultPixelLimit = std::uint64_t{1} << 25;

// Checks the signature and the IHDR chunk (its checksum and fields) and nothing after it.
result<pngImageHeader> pngHeader(std::string_view bytes);

// Decodes the whole image. For an 8-bit source pixel (R, G, B, A) the result is
// r = R * 0x101 * A / 0xff and a = A * 0x101 (16-bit sources: r = R * A / 0xffff), whatever
// the colour type, bit depth or transparency chunk; gamma chunks are ignored. Every chunk's CRC
// must match and IEND must end the chunks. An image of more than pixelLimit pixels is refused
// before anything is allocated.
result<pngImage> decodePNG(std::string_view bytes, std::uint64_t pixelLimit = pngDefaultPixelLimit);

namespace platform {

// The system's PNG decoder, called after pngHeader accepted the bytes: fills `into`
// (width × height pixels) with straight, not premultiplied, 16-bit RGBA, widening
// smaller samples by bit replication.
status decodeStraightRGBA16(std::string_view bytes, const pngImageHeader& header,
                            std::span<pixel64> into);

}  // namespace platform

}  // namespace talvek
