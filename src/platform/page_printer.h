#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace talvek::platform {

// The paper a page printer is set up for.
enum class paperSheet { unchanged, roll, a4, a5, letter };

struct paperSetup {
  paperSheet sheet = paperSheet::unchanged;  // unchanged: the printer's own default paper
  bool landscape = false;
  int rollWidth = 0;   // roll paper only, tenths of a millimetre
  int rollLength = 0;  // roll paper only, tenths of a millimetre
};

// What the printer can print on, in its device pixels.
struct printableArea {
  int width = 0;
  int height = 0;
  int pixelsPerInchX = 0;
  int pixelsPerInchY = 0;
};

struct pageRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One print job of image pages on one printer, through its driver: Windows: a GDI
// printer device context with the paper written into the driver's device mode; Linux: a
// CUPS job of PDF pages drawn with Cairo at 600 pixels per inch on a virtual page of the
// paper's size. A document started and not ended is cancelled when the object is dropped.
inline constexpr std::string_view renderFailedMessage = "Printer could not render receipt";

class pagePrinter {
 public:
  static result<pagePrinter> open(std::string_view printer, const paperSetup& paper);

  printableArea area() const;
  // Starts the document "TALVEK POS".
  status startDocument();
  // One page holding an image of width × rows pixels, 4 bytes each (blue, green, red,
  // unused), rows from top to bottom, scaled into the destination rectangle.
  status printPage(std::span<const std::uint8_t> pixels, int width, int rows,
                   const pageRect& destination);
  // Ends the document; from then on it is not cancelled.
  status endDocument();

  struct state;

 private:
  struct stateDelete {
    void operator()(state* s) const;
  };
  using statePointer = std::unique_ptr<state, stateDelete>;
  explicit pagePrinter(statePointer s) : state_(std::move(s)) {}
  statePointer state_;
};

}  // namespace talvek::platform
