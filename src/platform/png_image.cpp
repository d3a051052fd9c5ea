#include "platform/png_image.h"

#include <zlib.h>

#include <new>
#include <string>

namespace talvek {
namespace {

constexpr std::string_view signature = "\x89PNG\r\n\x1a\n";

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t k) {
    return std::uint32_t{static_cast<std::uint8_t>(bytes[at + k])};
  };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// The CRC of the chunk at `at` with `length` data bytes, which the caller has seen to
// be there, covers its type and data.
bool crcMatches(std::string_view bytes, std::size_t at, std::uint32_t length) {
  std::string_view covered = bytes.substr(at + 4, 4 + length);
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(covered.data()), covered.size());
  return crc == bigEndian32(bytes, at + 8 + length);
}

// The system decoders stop reading after the image data and skip some checksums; an
// image is taken only whole: every chunk's CRC matches and IEND ends the chunks.
status checkChunks(std::string_view bytes) {
  constexpr std::uint32_t maxLength = 0x7fffffff;
  for (std::size_t at = signature.size();;) {
    if (bytes.size() - at < 12) return fail("Invalid PNG image: the image is cut short");
    std::uint32_t length = bigEndian32(bytes, at);
    if (length > maxLength) return fail("Invalid PNG image: chunk length out of range");
    if (bytes.size() - at - 12 < length) return fail("Invalid PNG image: the image is cut short");
    if (!crcMatches(bytes, at, length)) return fail("Invalid PNG image: chunk checksum mismatch");
    if (bytes.substr(at + 4, 4) == "IEND") return {};
    at += 12 + std::size_t{length};
  }
}

bool validDepth(std::uint8_t colourType, std::uint8_t depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

std::unexpected<error> badHeader(std::string_view why) {
  return fail("Invalid PNG header: " + std::string(why));
}

// For sources of 8 bits or fewer the decoder has widened every sample v to v * 0x101, and
// (R * 0x101) * (A * 0x101) / 0xffff equals R * 0x101 * A / 0xff exactly, so one formula
// serves every bit depth.
std::uint16_t premultiply(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint16_t>(channel * alpha / 0xffff);
}

}  // namespace

// Read here rather than by the system decoders, so both platforms answer alike without
// touching the image data: WIC's PNG decoder in Wine decodes the whole image when it
// opens it, and spng_get_ihdr does not check the IHDR checksum.
result<pngImageHeader> pngHeader(std::string_view bytes) {
  if (!bytes.starts_with(signature)) return fail("Not a PNG image");
  // The first chunk: length 13, "IHDR", 13 bytes of fields, CRC.
  constexpr std::size_t ihdrAt = 8, fieldsAt = 16;
  if (bytes.size() < fieldsAt + 13 + 4) return badHeader("the image is cut short");
  if (bigEndian32(bytes, ihdrAt) != 13 || bytes.substr(ihdrAt + 4, 4) != "IHDR") {
    return badHeader("IHDR is not the first chunk");
  }
  if (!crcMatches(bytes, ihdrAt, 13)) return badHeader("checksum mismatch");

  pngImageHeader header;
  header.width = bigEndian32(bytes, fieldsAt);
  header.height = bigEndian32(bytes, fieldsAt + 4);
  header.bitDepth = static_cast<std::uint8_t>(bytes[fieldsAt + 8]);
  header.colourType = static_cast<std::uint8_t>(bytes[fieldsAt + 9]);
  constexpr std::uint32_t maxSide = 0x7fffffff;
  if (header.width == 0 || header.height == 0 || header.width > maxSide ||
      header.height > maxSide) {
    return badHeader("width or height out of range");
  }
  if (!validDepth(header.colourType, header.bitDepth)) {
    return badHeader("bit depth " + std::to_string(header.bitDepth) + " with colour type " +
                     std::to_string(header.colourType));
  }
  // Compression and filter method 0; interlace method 0 or 1 (Adam7).
  if (bytes[fieldsAt + 10] != 0 || bytes[fieldsAt + 11] != 0 ||
      static_cast<std::uint8_t>(bytes[fieldsAt + 12]) > 1) {
    return badHeader("unknown compression, filter or interlace method");
  }
  return header;
}

result<pngImage> decodePNG(std::string_view bytes, std::uint64_t pixelLimit) {
  auto header = pngHeader(bytes);
  if (!header) return fail(header.error());
  std::uint64_t count = std::uint64_t{header->width} * header->height;
  if (count > pixelLimit) {
    return fail("PNG image is too large: " + std::to_string(header->width) + " × " +
                std::to_string(header->height) + " pixels");
  }

  if (auto whole = checkChunks(bytes); !whole) return fail(whole.error());

  pngImage image{header->width, header->height, {}};
  try {
    if (count > image.pixels.max_size()) throw std::bad_alloc();
    image.pixels.resize(count);
  } catch (const std::bad_alloc&) {
    return fail("Not enough memory to decode the PNG image");
  }
  if (auto decoded = platform::decodeStraightRGBA16(bytes, *header, image.pixels); !decoded) {
    return fail(decoded.error());
  }
  for (auto& p : image.pixels) {
    p.r = premultiply(p.r, p.a);
    p.g = premultiply(p.g, p.a);
    p.b = premultiply(p.b, p.a);
  }
  return image;
}

}  // namespace talvek
