/*
 * Streams one document to a CUPS printer over a connection that the job owns. start connects,
 * looks up the printer, creates the job and opens its document; write then sends bytes and finish
 * ends the document. http_ doubles as the job's state: while it is set the destructor cancels the
 * job, and a successful finish clears it. connectToPrintService comes first because it loads the
 * library that cups() relies on.
 */
#include "platform/cups_job_linux.h"

#include "platform/os_error.h"

namespace talvek::platform {

result<cupsConnection> connectToPrintService() {
  if (auto loaded = loadCups(); !loaded) {
    return fail(wrap("Could not reach the print service", loaded.error()));
  }
  // Set up without connecting, then connect, so that the connection's error can be read.
  cupsConnection http(cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                          cups().cupsEncryption(), 1, 0, nullptr));
  if (!http) return fail(wrap("Could not reach the print service", lastCupsError()));
  // Gives up after 30000 milliseconds, that is 30 seconds.
  if (cups().httpReconnect2(http.get(), 30000, nullptr) != 0) {
    return fail(wrap("Could not reach the print service", osError(cups().httpError(http.get()))));
  }
  return http;
}

result<cupsDestination> findPrinter(http_t* http, const std::string& name) {
  cupsDestination dest(cups().cupsGetNamedDest(http, name.c_str(), nullptr));
  if (!dest) return fail(lastCupsError());
  return dest;
}

error lastCupsError() {
  const char* text = cups().cupsLastErrorString();
  // Falls back to the general text of the status code when CUPS left no message or an empty one.
  return error{text && *text ? text : cups().ippErrorString(cups().cupsLastError()),
               static_cast<std::int64_t>(cups().cupsLastError())};
}

result<cupsJob> cupsJob::start(std::string_view printer, const char* format,
                               const cupsOptions& options) {
  std::string name(printer);
  auto http = connectToPrintService();
  if (!http) return fail(http.error());
  if (auto found = findPrinter(http->get(), name); !found) return fail(found.error());
  cups_option_t* cupsOptions = nullptr;
  int count = 0;
  for (const auto& [option, value] : options) {
    // Each call returns the new count and may move the array, so both go back into the next call.
    count = cups().cupsAddOption(option.c_str(), value.c_str(), count, &cupsOptions);
  }
  int id = cups().cupsCreateJob(http->get(), name.c_str(), "TALVEK POS", count, cupsOptions);
  // Freed before the id is checked, so that a failed cupsCreateJob does not leak the options.
  cups().cupsFreeOptions(count, cupsOptions);
  if (id == 0) return fail(lastCupsError());
  // From here the object owns the created job, so a failure to start the document cancels it on
  // return.
  cupsJob job(std::move(*http), std::move(name), id);
  if (cups().cupsStartDocument(job.http_.get(), job.printer_.c_str(), id, "TALVEK POS", format,
                               1) != HTTP_STATUS_CONTINUE) {
    return fail(lastCupsError());
  }
  return job;
}

cupsJob::~cupsJob() {
  // Empty after finish and after a move, so a moved job is cancelled by its new owner alone.
  if (!http_) return;
  // Dropping the connection ends the unfinished request; the job itself is cancelled
  // over a new one.
  http_.reset();
  // A destructor cannot report an error: if the service cannot be reached now, the job is left
  // uncancelled.
  if (auto http = connectToPrintService())
    cups().cupsCancelJob2(http->get(), printer_.c_str(), id_, 0);
}

status cupsJob::write(std::string_view bytes) {
  if (cups().cupsWriteRequestData(http_.get(), bytes.data(), bytes.size()) !=
      HTTP_STATUS_CONTINUE) {
    return fail(lastCupsError());
  }
  return {};
}

status cupsJob::finish() {
  ipp_status_t finished = cups().cupsFinishDocument(http_.get(), printer_.c_str());
  // Statuses 0 to 2 pass, which includes ignored or conflicting attributes. On an error http_
  // stays set, so the destructor still cancels the job.
  if (finished > IPP_STATUS_OK_CONFLICTING) return fail(lastCupsError());
  http_.reset();
  return {};
}

}  // namespace talvek::platform
