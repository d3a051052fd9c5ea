/*
 * Prints through GDI and the Windows spooler by stretching each page image onto a printer device
 * context. Opening gets a printer handle, has the driver complete a device mode for the wanted
 * paper and creates the context from it. After that the document is started, printed page by page
 * and ended, in that order. The state object owns the handle and the context, and it aborts a
 * document that is still open when it is destroyed.
 */
#include <windows.h>
#include <winspool.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "platform/os_error.h"
#include "platform/page_printer.h"
#include "platform/win_call_win.h"

namespace talvek::platform {
namespace {

// Device-mode sizes outside this range are not trusted; the driver's defaults serve then.
constexpr LONG smallestDeviceMode = 220;
// Exclusive: a size of exactly 1048576 already falls back to the driver's defaults.
constexpr LONG largestDeviceMode = 1048576;

// The driver heeds only the members whose bits are set in dmFields, so each value written here
// needs its bit as well.
void applyPaper(DEVMODEW& mode, const paperSetup& paper) {
  // Otherwise a width or length from the driver's current mode could still count beside a named
  // paper such as A4.
  mode.dmFields &= ~(DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
  mode.dmFields |= DM_ORIENTATION | DM_PAPERSIZE;
  mode.dmOrientation = DMORIENT_PORTRAIT;
  switch (paper.sheet) {
    case paperSheet::roll:
      mode.dmPaperSize = DMPAPER_USER;
      mode.dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
      // Device modes measure paper in tenths of a millimetre too, so 800 means 80 mm and nothing
      // is scaled.
      mode.dmPaperWidth = static_cast<short>(paper.rollWidth);
      mode.dmPaperLength = static_cast<short>(paper.rollLength);
      break;
    case paperSheet::a4:
      mode.dmPaperSize = DMPAPER_A4;
      break;
    case paperSheet::a5:
      mode.dmPaperSize = DMPAPER_A5;
      break;
    case paperSheet::letter:
      mode.dmPaperSize = DMPAPER_LETTER;
      break;
    case paperSheet::unchanged:
      break;
  }
  if (paper.landscape) mode.dmOrientation = DMORIENT_LANDSCAPE;
}

}  // namespace

struct pagePrinter::state {
  // Undoes open() backwards: the document is aborted while its context still exists, and the
  // context goes before the printer handle. After a failed open() the members not yet set are null
  // and are passed over.
  ~state() {
    if (documentOpen) gdi32.function<decltype(AbortDoc)>("AbortDoc")(dc);
    if (dc) gdi32.function<decltype(DeleteDC)>("DeleteDC")(dc);
    if (printer) winspool.function<decltype(ClosePrinter)>("ClosePrinter")(printer);
  }

  int deviceCaps(int index) {
    return gdi32.function<decltype(GetDeviceCaps)>("GetDeviceCaps")(dc, index);
  }

  systemDLL& winspool = winspoolDLL();
  systemDLL& gdi32 = gdi32DLL();
  HANDLE printer = nullptr;
  HDC dc = nullptr;
  // True from a successful StartDocW to a successful EndDoc.
  bool documentOpen = false;
};

result<pagePrinter> pagePrinter::open(std::string_view printer, const paperSetup& paper) {
  auto name = wide(printer);
  if (!name) return fail(osError(ERROR_INVALID_PRINTER_NAME));
  // These calls take a non-const string, so they are given name's own buffer, which lives until
  // open() returns.
  auto* printerName = reinterpret_cast<LPWSTR>(name->data());
  auto s = statePointer(new state());

  auto opened =
      winCall<decltype(OpenPrinterW)>(s->winspool, "OpenPrinterW", printerName, &s->printer,
                                      static_cast<LPPRINTER_DEFAULTSW>(nullptr));
  if (!opened) return fail(opened.error());

  // The driver's current device mode with the paper written in, merged and checked by the
  // driver; the results of these calls tell nothing the device context would not.
  auto documentProperties =
      s->winspool.function<decltype(DocumentPropertiesW)>("DocumentPropertiesW");
  // Raw bytes, not a DEVMODEW, because a driver may append private data of its own behind the
  // public members.
  std::vector<std::byte> buffer;
  DEVMODEW* mode = nullptr;
  // With mode 0 the call fills nothing and returns the number of bytes the driver needs.
  LONG size = documentProperties(nullptr, s->printer, printerName, nullptr, nullptr, 0);
  if (size >= smallestDeviceMode && size < largestDeviceMode) {
    buffer.resize(static_cast<std::size_t>(size));
    mode = reinterpret_cast<DEVMODEW*>(buffer.data());
    // The buffer must hold the driver's full mode before the paper is changed in it; the last call
    // then reads and rewrites the same buffer. If the size was refused, mode stays null and the
    // context gets the driver's defaults, without the wanted paper.
    documentProperties(nullptr, s->printer, printerName, mode, nullptr, DM_OUT_BUFFER);
    applyPaper(*mode, paper);
    documentProperties(nullptr, s->printer, printerName, mode, mode, DM_IN_BUFFER | DM_OUT_BUFFER);
  }

  auto dc = winCall<decltype(CreateDCW)>(
      s->gdi32, "CreateDCW", L"WINSPOOL", static_cast<LPCWSTR>(printerName),
      static_cast<LPCWSTR>(nullptr), static_cast<const DEVMODEW*>(mode));
  if (!dc) return fail(dc.error());
  s->dc = *dc;
  return pagePrinter(std::move(s));
}

void pagePrinter::stateDelete::operator()(state* s) const { delete s; }

// The printable part of the sheet in device pixels, with the resolution taken separately for each
// direction because the two can differ.
printableArea pagePrinter::area() const {
  return {state_->deviceCaps(HORZRES), state_->deviceCaps(VERTRES), state_->deviceCaps(LOGPIXELSX),
          state_->deviceCaps(LOGPIXELSY)};
}

status pagePrinter::startDocument() {
  DOCINFOW document{};
  document.cbSize = sizeof document;
  document.lpszDocName = L"TALVEK POS";
  auto started = winCall<decltype(StartDocW)>(state_->gdi32, "StartDocW", state_->dc,
                                              static_cast<const DOCINFOW*>(&document));
  if (!started) return fail(started.error());
  state_->documentOpen = true;
  return {};
}

status pagePrinter::printPage(std::span<const std::uint8_t> pixels, int width, int rows,
                              const pageRect& destination) {
  systemDLL& gdi32 = state_->gdi32;
  auto page = winCall<decltype(StartPage)>(gdi32, "StartPage", state_->dc);
  if (!page) return fail(page.error());
  gdi32.function<decltype(SetStretchBltMode)>("SetStretchBltMode")(state_->dc, HALFTONE);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height marks the rows as running from top to bottom; a positive one would print the
  // image upside down. At 32 bits a pixel the rows need no padding.
  info.bmiHeader.biHeight = -rows;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  int drawn = gdi32.function<decltype(StretchDIBits)>("StretchDIBits")(
      state_->dc, destination.x, destination.y, destination.width, destination.height, 0, 0, width,
      rows, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  // The page is left unended here and documentOpen stays true, so destroying the state aborts the
  // document.
  if (drawn == 0 || drawn == static_cast<int>(GDI_ERROR))
    return fail(std::string(renderFailedMessage));
  auto ended = winCall<decltype(EndPage)>(gdi32, "EndPage", state_->dc);
  if (!ended) return fail(ended.error());
  return {};
}

status pagePrinter::endDocument() {
  auto ended = winCall<decltype(EndDoc)>(state_->gdi32, "EndDoc", state_->dc);
  // On failure documentOpen stays true, and the destructor still aborts the document.
  if (!ended) return fail(ended.error());
  state_->documentOpen = false;
  return {};
}

}  // namespace talvek::platform
