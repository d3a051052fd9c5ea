#include "platform/cups_job_linux.h"
#include "platform/raw_printer.h"

namespace talvek::platform {

status sendRawJob(std::string_view printer, std::string_view bytes) {
  auto job = cupsJob::start(printer, CUPS_FORMAT_RAW, {});
  if (!job) return fail(job.error());
  // The bytes go out in one request; when it breaks off, part of them may have reached
  // the printer.
  if (!job->write(bytes)) return fail(std::string(partialJobMessage));
  return job->finish();
}

}  // namespace talvek::platform
