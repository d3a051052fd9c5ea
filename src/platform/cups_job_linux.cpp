#include "platform/cups_job_linux.h"

#include "platform/os_error.h"

namespace talvek::platform {

result<cupsConnection> connectToPrintService() {
  // Set up without connecting, then connect, so that the connection's error can be read.
  cupsConnection http(
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr));
  if (!http) return fail(wrap("Could not reach the print service", lastCupsError()));
  if (httpReconnect2(http.get(), 30000, nullptr) != 0) {
    return fail(wrap("Could not reach the print service", osError(httpError(http.get()))));
  }
  return http;
}

result<cupsDestination> findPrinter(http_t* http, const std::string& name) {
  cupsDestination dest(cupsGetNamedDest(http, name.c_str(), nullptr));
  if (!dest) return fail(lastCupsError());
  return dest;
}

error lastCupsError() {
  const char* text = cupsLastErrorString();
  return error{text && *text ? text : ippErrorString(cupsLastError()),
               static_cast<std::int64_t>(cupsLastError())};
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
    count = cupsAddOption(option.c_str(), value.c_str(), count, &cupsOptions);
  }
  int id = cupsCreateJob(http->get(), name.c_str(), "TALVEK POS", count, cupsOptions);
  cupsFreeOptions(count, cupsOptions);
  if (id == 0) return fail(lastCupsError());
  cupsJob job(std::move(*http), std::move(name), id);
  if (cupsStartDocument(job.http_.get(), job.printer_.c_str(), id, "TALVEK POS", format, 1) !=
      HTTP_STATUS_CONTINUE) {
    return fail(lastCupsError());
  }
  return job;
}

cupsJob::~cupsJob() {
  if (!http_) return;
  // Dropping the connection ends the unfinished request; the job itself is cancelled
  // over a new one.
  http_.reset();
  if (auto http = connectToPrintService()) cupsCancelJob2(http->get(), printer_.c_str(), id_, 0);
}

status cupsJob::write(std::string_view bytes) {
  if (cupsWriteRequestData(http_.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    return fail(lastCupsError());
  }
  return {};
}

status cupsJob::finish() {
  ipp_status_t finished = cupsFinishDocument(http_.get(), printer_.c_str());
  if (finished > IPP_STATUS_OK_CONFLICTING) return fail(lastCupsError());
  http_.reset();
  return {};
}

}  // namespace talvek::platform
