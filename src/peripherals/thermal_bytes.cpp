/*
 * Checks the raster's shape and the copy count, then builds the whole printer stream in one
 * string, reserved at its final size, by appending the same sequence for each copy.
 */
#include "peripherals/thermal_bytes.h"

#include <algorithm>
#include <cstddef>

namespace talvek {
namespace {

constexpr int bandRows = 256;
constexpr std::string_view initialise = "\x1b\x40";
constexpr std::string_view feed = "\n\n\n";
// The length 3 keeps the closing zero byte, which a plain literal would lose.
constexpr std::string_view fullCut = {"\x1d\x56\x00", 3};

}  // namespace

result<std::string> thermalBytes(int width, int height, std::string_view raster, int copies,
                                 bool cut) {
  // Height is tested before the size, so a negative one is never cast to size_t.
  if ((width != 384 && width != 576) || height < 1 || height > 30000 || copies < 1 || copies > 5 ||
      raster.size() != static_cast<std::size_t>(height) * (width / 8)) {
    return fail(invalidThermalRasterText);
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width / 8);
  // Rounds up: 257 rows give (257 + 255) / 256 = 2 bands, each with an 8-byte header.
  const std::size_t bands = (static_cast<std::size_t>(height) + bandRows - 1) / bandRows;
  const std::size_t copyBytes =
      initialise.size() + bands * 8 + raster.size() + feed.size() + (cut ? fullCut.size() : 0);
  std::string stream;
  stream.reserve(copyBytes * static_cast<std::size_t>(copies));
  for (int copy = 0; copy < copies; ++copy) {
    stream += initialise;
    for (int first = 0; first < height; first += bandRows) {
      // The last band takes the rest. 256 rows are sent as yL 0, yH 1.
      const int rows = std::min(bandRows, height - first);
      // GS v 0, mode 0: xL xH (bytes per row) yL yH (rows).
      stream += {'\x1d',
                 '\x76',
                 '\x30',
                 '\x00',
                 static_cast<char>(rowBytes),
                 '\x00',
                 static_cast<char>(rows % 256),
                 static_cast<char>(rows / 256)};
      stream += raster.substr(first * rowBytes, rows * rowBytes);
    }
    stream += feed;
    if (cut) stream += fullCut;
  }
  return stream;
}

}  // namespace talvek
