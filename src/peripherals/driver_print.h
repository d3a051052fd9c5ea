#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/page_printer.h"
#include "platform/png_image.h"

namespace talvek {

// Prints the image through the printer's driver on the paper ("58" and "80": a roll of
// that width in millimetres, cut to the receipt's length; "A4", "A4-landscape", "A5",
// "Letter"; anything else: the driver's own paper), scaled to the printable width, as
// many pages as its height needs, copies times over. Zero copies make an empty document.
status driverPrint(std::string_view printer, std::string_view paper, const pngImage& image,
                   int copies);

// The paper the driver is set up for. A roll is long enough for the whole receipt and
// 10 mm more (30 mm to 3276.7 mm).
platform::paperSetup driverPaper(std::string_view paper, std::uint32_t imageWidth,
                                 std::uint32_t imageHeight);

struct pageLayout {
  int marginX = 0;
  int marginY = 0;
  int printableWidth = 0;  // the width the image is scaled to
  std::int64_t rowsPerPage = 0;
};

// Margins of a twelfth of an inch on sheets (none on rolls), and the image rows that fit
// on one page; nothing when not even one row fits.
std::optional<pageLayout> layoutPages(std::string_view paper, const platform::printableArea& area,
                                      std::uint32_t imageWidth);

// The image rows [firstRow, firstRow + rows) laid over white, as 32-bit pixels (blue,
// green, red, zero) into `into`, which holds at least 4 × width × rows bytes.
void whiteBackedRows(const pngImage& image, std::uint32_t firstRow, std::uint32_t rows,
                     std::span<std::uint8_t> into);

}  // namespace talvek
