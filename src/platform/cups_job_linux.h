#pragma once

// A CUPS print job of one document, streamed to the print service (only for *_linux.cpp
// files).

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/cups_library_linux.h"

namespace talvek::platform {

using cupsOptions = std::vector<std::pair<std::string, std::string>>;

// The print service CUPS is configured for (CUPS_SERVER, client.conf), or its error.
struct cupsConnectionClose {
  void operator()(http_t* http) const { cups().httpClose(http); }
};
using cupsConnection = std::unique_ptr<http_t, cupsConnectionClose>;
result<cupsConnection> connectToPrintService();

// CUPS's text for its last error on this thread.
error lastCupsError();

struct cupsDestinationFree {
  void operator()(cups_dest_t* dest) const { cups().cupsFreeDests(1, dest); }
};
using cupsDestination = std::unique_ptr<cups_dest_t, cupsDestinationFree>;
// The printer (queue or class) of that name, or CUPS's error when there is none.
result<cupsDestination> findPrinter(http_t* http, const std::string& name);

class cupsJob {
 public:
  // Creates the job "TALVEK POS" on the printer and starts its one document of the given
  // format (CUPS_FORMAT_RAW, CUPS_FORMAT_PDF, ...).
  static result<cupsJob> start(std::string_view printer, const char* format,
                               const cupsOptions& options);

  cupsJob(cupsJob&&) noexcept = default;
  cupsJob& operator=(cupsJob&&) = delete;
  // Cancels a job whose document was not finished.
  ~cupsJob();

  // Sends more of the document.
  status write(std::string_view bytes);
  // Ends the document; the job is then complete and no longer cancelled.
  status finish();

 private:
  cupsJob(cupsConnection http, std::string printer, int id)
      : http_(std::move(http)), printer_(std::move(printer)), id_(id) {}

  cupsConnection http_;
  std::string printer_;
  int id_ = 0;
};

}  // namespace talvek::platform
