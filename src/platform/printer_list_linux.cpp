/*
 * Asks the print service for its destinations and returns the queue names, or the CUPS error.
 */
#include <algorithm>
#include <vector>

#include "platform/cups_job_linux.h"
#include "platform/printer_list.h"

namespace talvek::platform {

result<std::vector<std::string>> printerNames() {
  auto http = connectToPrintService();
  if (!http) return fail(http.error());
  cups_dest_t* dests = nullptr;
  int count = cups().cupsGetDests2(http->get(), &dests);
  // Zero destinations can mean none or a failure, so the last CUPS error decides; not-found counts
  // as an empty list.
  if (count == 0 && cups().cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
      cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    return fail(lastCupsError());
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // An instance repeats its queue's name, so keeping it would list the queue twice.
    if (!dests[i].instance) names.emplace_back(dests[i].name);
  }
  cups().cupsFreeDests(count, dests);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace talvek::platform
