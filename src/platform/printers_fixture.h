#pragma once

// The printers the printing tests send their jobs to (header only): a private cupsd on
// Linux, Wine's own spooler on Windows. Both write every job to a file of the test's
// choosing:
//   failure()                     why the printers are unavailable, empty when they work
//   addFilePrinter(name, output)  a printer whose jobs are appended to output
//   waitForJobs()                 waits until every job has reached its file

#ifdef _WIN32
#include "platform/wine_printers_win_fixture.h"
namespace talvek::platform {
using testPrinters = winePrinters;
}
#else
#include "platform/cups_server_linux_fixture.h"
namespace talvek::platform {
using testPrinters = cupsTestServer;
}
#endif
