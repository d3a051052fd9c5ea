/*
 * Turns page images into a PDF with Cairo and passes its bytes to a CUPS job as Cairo produces
 * them. Opening looks up the printer and settles the page size and job options; the first printed
 * page starts the job and the PDF surface, later ones add a page each, and ending the document
 * completes the PDF before the job. One state object is shared by all these steps. Its write
 * callback keeps the job's own error, because Cairo can only report a general write failure.
 */
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/cups_job_linux.h"
#include "platform/page_printer.h"

namespace talvek::platform {
namespace {

// The virtual device the pages are laid out on; the PDF itself is resolution-free.
constexpr int pixelsPerInch = 600;
// 0.12 points a pixel, so 4960 pixels become 595.2 points. The 72.0 keeps this from being an
// integer division, which would give 0.
constexpr double pointsPerPixel = 72.0 / pixelsPerInch;

struct paperSize {
  int width = 0;   // tenths of a millimetre
  int length = 0;  // tenths of a millimetre
};

// The printer's default paper as CUPS reports it, else A4.
paperSize defaultPaper(http_t* http, cups_dest_t* dest) {
  paperSize size{2100, 2970};
  cups_dinfo_t* info = cups().cupsCopyDestInfo(http, dest);
  if (!info) return size;
  cups_size_t media{};
  if (cups().cupsGetDestMediaDefault(http, dest, info, 0, &media) && media.width > 0 &&
      media.length > 0) {
    // CUPS gives hundredths of a millimetre: 21590 becomes 2159.
    size = {media.width / 10, media.length / 10};
  }
  cups().cupsFreeDestInfo(info);
  return size;
}

// Built from integers, so the decimal sign is a point in every locale: 800 gives "80" and 795
// gives "79.5".
std::string millimetres(int tenths) {
  char text[32];
  if (tenths % 10 == 0) {
    std::snprintf(text, sizeof text, "%d", tenths / 10);
  } else {
    std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
  }
  return text;
}

// The job's "media" option: the driver's paper for the pages.
std::optional<std::string> mediaName(const paperSetup& paper) {
  switch (paper.sheet) {
    case paperSheet::roll:
      return "Custom." + millimetres(paper.rollWidth) + "x" + millimetres(paper.rollLength) + "mm";
    case paperSheet::a4:
      return "A4";
    case paperSheet::a5:
      return "A5";
    case paperSheet::letter:
      return "Letter";
    case paperSheet::unchanged:
      break;
  }
  return std::nullopt;
}

// An inch is 254 tenths of a millimetre: 2100 gives 2100 * 600 / 254 = 4960, rounded down. The
// 64-bit product holds the result for every int.
int devicePixels(int tenths) {
  return static_cast<int>(std::int64_t{tenths} * pixelsPerInch / 254);
}

}  // namespace

// Cairo keeps this object's address as the closure for write(), so it must stay in place while pdf
// exists.
struct pagePrinter::state {
  std::string printer;
  cupsOptions options;
  paperSize page;  // as printed, turned for landscape
  std::optional<cupsJob> job;
  // Null until the first page and again after endDocument(), which is how the methods tell whether
  // a PDF is under way.
  cairo_surface_t* pdf = nullptr;
  std::optional<error> writeError;
  bool aborting = false;

  ~state() {
    if (pdf) {
      // Destroying an unfinished surface makes Cairo write out the rest of the PDF. With aborting
      // set, write() refuses those bytes, so an abandoned document is not completed in the job.
      aborting = true;
      cairo_surface_destroy(pdf);
    }
  }

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* s = static_cast<state*>(closure);
    // After a failure nothing more reaches the job, and the first error stays the one reported.
    if (s->aborting || s->writeError) return CAIRO_STATUS_WRITE_ERROR;
    auto wrote = s->job->write(std::string_view(reinterpret_cast<const char*>(data), length));
    if (wrote) return CAIRO_STATUS_SUCCESS;
    s->writeError = wrote.error();
    return CAIRO_STATUS_WRITE_ERROR;
  }

  status begin() {
    auto started = cupsJob::start(printer, CUPS_FORMAT_PDF, options);
    if (!started) return fail(started.error());
    // The job must be in place before the surface exists, since write() uses it as soon as Cairo
    // has output.
    job.emplace(std::move(*started));
    pdf = cairo_pdf_surface_create_for_stream(&state::write, this, page.width * 72.0 / 254,
                                              page.length * 72.0 / 254);
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) return fail(failure());
    cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, "TALVEK POS");
    return {};
  }

  // The stream's own error, or else Cairo's.
  error failure() const {
    return writeError ? *writeError : error{std::string(renderFailedMessage)};
  }
};

result<pagePrinter> pagePrinter::open(std::string_view printer, const paperSetup& paper) {
  auto s = statePointer(new state());
  s->printer = printer;
  auto http = connectToPrintService();
  if (!http) return fail(http.error());
  auto dest = findPrinter(http->get(), s->printer);
  if (!dest) return fail(dest.error());
  switch (paper.sheet) {
    case paperSheet::roll:
      s->page = {paper.rollWidth, paper.rollLength};
      break;
    case paperSheet::a4:
      s->page = {2100, 2970};
      break;
    case paperSheet::a5:
      s->page = {1480, 2100};
      break;
    case paperSheet::letter:
      s->page = {2159, 2794};
      break;
    case paperSheet::unchanged:
      s->page = defaultPaper(http->get(), dest->get());
      break;
  }
  // Only the page turns, from 2100 by 2970 to 2970 by 2100; the media option still names the
  // upright sheet.
  if (paper.landscape) std::swap(s->page.width, s->page.length);
  if (auto media = mediaName(paper)) s->options.emplace_back("media", *media);
  return pagePrinter(std::move(s));
}

void pagePrinter::stateDelete::operator()(state* s) const { delete s; }

printableArea pagePrinter::area() const {
  return {devicePixels(state_->page.width), devicePixels(state_->page.length), pixelsPerInch,
          pixelsPerInch};
}

// The CUPS job and its PDF begin with the first page, so that a document without pages
// sends nothing at all.
status pagePrinter::startDocument() { return {}; }

// One call makes one whole page. The pixels are read in place, width * 4 bytes a row, and width
// and rows must not be zero because the scale divides by them.
status pagePrinter::printPage(std::span<const std::uint8_t> pixels, int width, int rows,
                              const pageRect& destination) {
  if (!state_->pdf) {
    if (auto begun = state_->begin(); !begun) return begun;
  }
  // Cairo's RGB24 is the same layout: 32 bits a pixel, blue first, the last byte unused.
  cairo_surface_t* band = cairo_image_surface_create_for_data(
      const_cast<std::uint8_t*>(pixels.data()), CAIRO_FORMAT_RGB24, width, rows, width * 4);
  cairo_t* cr = cairo_create(state_->pdf);
  // The transformation added last acts first: an image pixel is stretched to the destination's
  // size, moved by its offset in device pixels, then reduced to points. An offset of 600 pixels
  // ends up as 72 points.
  cairo_scale(cr, pointsPerPixel, pointsPerPixel);
  cairo_translate(cr, destination.x, destination.y);
  cairo_scale(cr, static_cast<double>(destination.width) / width,
              static_cast<double>(destination.height) / rows);
  cairo_set_source_surface(cr, band, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_show_page(cr);
  // A Cairo context keeps its first error, so one check covers all the drawing calls above.
  cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(band);
  if (drawn != CAIRO_STATUS_SUCCESS) return fail(state_->failure());
  return {};
}

status pagePrinter::endDocument() {
  if (!state_->pdf) return {};
  // Finishing sends the last PDF bytes through write(), so it has to come before the job's own
  // finish().
  cairo_surface_finish(state_->pdf);
  cairo_status_t finished = cairo_surface_status(state_->pdf);
  cairo_surface_destroy(state_->pdf);
  state_->pdf = nullptr;
  if (finished != CAIRO_STATUS_SUCCESS) return fail(state_->failure());
  return state_->job->finish();
}

}  // namespace talvek::platform
