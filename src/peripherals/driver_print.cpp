/*
 * Prints a receipt image as pages through a printer driver. driverPrint picks the paper with
 * driverPaper, opens the printer, and passes the area it reports to layoutPages, which decides how
 * many image rows fit a page. It then flattens one band of rows at a time with whiteBackedRows
 * into a reused buffer and sends each band as a page between startDocument and endDocument.
 */
#include "peripherals/driver_print.h"

#include <algorithm>
#include <vector>

namespace talvek {
namespace {

bool isRoll(std::string_view paper) { return paper == "58" || paper == "80"; }

// The length in tenths of a millimetre, keeping the image's proportions: 576 × 1152 on an 80 mm
// roll gives 800 × 1152 ÷ 576 + 100 = 1700, or 170 mm. The product is 64-bit because a tall image
// would overflow 32 bits.
int rollLength(int rollWidth, std::uint32_t imageWidth, std::uint32_t imageHeight) {
  constexpr std::int64_t shortest = 300;
  constexpr std::int64_t longest = 32767;
  if (imageWidth == 0) return shortest;
  std::int64_t length = std::int64_t{rollWidth} * imageHeight / imageWidth + 100;
  return static_cast<int>(std::clamp(length, shortest, longest));
}

}  // namespace

platform::paperSetup driverPaper(std::string_view paper, std::uint32_t imageWidth,
                                 std::uint32_t imageHeight) {
  using platform::paperSheet;
  if (isRoll(paper)) {
    int width = paper == "58" ? 580 : 800;
    return {paperSheet::roll, false, width, rollLength(width, imageWidth, imageHeight)};
  }
  if (paper == "A4") return {paperSheet::a4};
  if (paper == "A4-landscape") return {paperSheet::a4, true};
  if (paper == "A5") return {paperSheet::a5};
  if (paper == "Letter") return {paperSheet::letter};
  // Names match exactly, so "a4" ends up here too.
  return {paperSheet::unchanged};
}

std::optional<pageLayout> layoutPages(std::string_view paper, const platform::printableArea& area,
                                      std::uint32_t imageWidth) {
  pageLayout layout;
  if (!isRoll(paper)) {
    // At 600 pixels per inch this is 50 pixels a side.
    layout.marginX = area.pixelsPerInchX / 12;
    layout.marginY = area.pixelsPerInchY / 12;
  }
  layout.printableWidth = area.width - 2 * layout.marginX;
  // Tested before the division below, which needs a positive width.
  if (layout.printableWidth <= 0) return std::nullopt;
  layout.rowsPerPage =
      std::int64_t{area.height - 2 * layout.marginY} * imageWidth / layout.printableWidth;
  // An image of zero width also gives 0 rows and stops here, which keeps driverPrint from dividing
  // by that width.
  if (layout.rowsPerPage < 1) return std::nullopt;
  return layout;
}

void whiteBackedRows(const pngImage& image, std::uint32_t firstRow, std::uint32_t rows,
                     std::span<std::uint8_t> into) {
  // Over white, a premultiplied colour c with alpha a shows as 1 - a + c.
  auto overWhite = [](std::uint16_t c, std::uint16_t a) {
    // Needs c no greater than a, as premultiplication ensures. Half-opaque 0x4000 with alpha
    // 0x8000 gives 255 - (0x4000 >> 8) = 191.
    return static_cast<std::uint8_t>(255 - ((a - c) >> 8));
  };
  std::uint8_t* out = into.data();
  for (std::uint32_t y = firstRow; y < firstRow + rows; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const pixel64& p = image.at(x, y);
      *out++ = overWhite(p.b, p.a);
      *out++ = overWhite(p.g, p.a);
      *out++ = overWhite(p.r, p.a);
      *out++ = 0;
    }
  }
}

status driverPrint(std::string_view printer, std::string_view paper, const pngImage& image,
                   int copies) {
  if (printer.empty()) return fail("Select an installed printer");
  auto device = platform::pagePrinter::open(printer, driverPaper(paper, image.width, image.height));
  if (!device) return fail(device.error());
  const platform::printableArea area = device->area();
  if (area.width < 1 || area.height < 1) return fail("Printer has no printable page");
  auto layout = layoutPages(paper, area, image.width);
  if (!layout) return fail("Printer paper is too small");
  if (auto started = device->startDocument(); !started) return started;

  // One page's band at a time.
  const std::int64_t bandRows = std::min<std::int64_t>(layout->rowsPerPage, image.height);
  const std::size_t rowBytes = std::size_t{4} * image.width;
  std::vector<std::uint8_t> band(rowBytes * static_cast<std::size_t>(bandRows));
  for (int copy = 0; copy < copies; ++copy) {
    for (std::int64_t first = 0; first < image.height; first += layout->rowsPerPage) {
      // The last page takes what is left: 2000 rows at 819 a page end with 362.
      const auto rows = static_cast<std::uint32_t>(std::min(bandRows, image.height - first));
      whiteBackedRows(image, static_cast<std::uint32_t>(first), rows, band);
      // The height follows the rows actually sent, so a short last page keeps its scale instead of
      // being stretched down the sheet.
      const platform::pageRect destination{
          layout->marginX, layout->marginY, layout->printableWidth,
          static_cast<int>(std::int64_t{layout->printableWidth} * rows / image.width)};
      auto printed =
          device->printPage(std::span(band).first(rowBytes * rows), static_cast<int>(image.width),
                            static_cast<int>(rows), destination);
      if (!printed) return printed;
    }
  }
  return device->endDocument();
}

}  // namespace talvek
