/*
 * Sends one raw job through winspool: opens the printer, starts a document and a page, writes the
 * bytes, then ends page and document. Two scope guards undo the open and the start, so an early
 * return needs no cleanup of its own.
 */
#include <windows.h>
#include <winspool.h>

#include <string>

#include "base/scope_exit.h"
#include "base/utf16.h"
#include "platform/os_error.h"
#include "platform/raw_printer.h"
#include "platform/win_call_win.h"

namespace talvek::platform {

status sendRawJob(std::string_view printer, std::string_view bytes) {
  auto name = wide(printer);
  // A name that cannot be converted gets the same error as a printer the spooler does not know.
  if (!name) return fail(osError(ERROR_INVALID_PRINTER_NAME));
  systemDLL& winspool = winspoolDLL();
  HANDLE handle = nullptr;
  auto opened = winCall<decltype(OpenPrinterW)>(
      winspool, "OpenPrinterW", reinterpret_cast<LPWSTR>(name->data()), &handle, nullptr);
  if (!opened) return fail(opened.error());
  auto closePrinter = winspool.function<decltype(ClosePrinter)>("ClosePrinter");
  scopeExit closer([&] { closePrinter(handle); });

  // DOC_INFO_1W takes pointers to mutable text, so both strings are local copies that outlive the
  // call using them.
  std::wstring documentName = L"TALVEK POS";
  std::wstring dataType = L"RAW";
  DOC_INFO_1W document{documentName.data(), nullptr, dataType.data()};
  auto started = winCall<decltype(StartDocPrinterW)>(winspool, "StartDocPrinterW", handle, 1,
                                                     reinterpret_cast<LPBYTE>(&document));
  if (!started) return fail(started.error());
  // Until the document has ended, every way out cancels the job.
  auto abortPrinter = winspool.function<decltype(AbortPrinter)>("AbortPrinter");
  // Declared after closer, so it runs first: the job is aborted while the handle is still open.
  scopeExit aborter([&] { abortPrinter(handle); });

  auto page = winCall<decltype(StartPagePrinter)>(winspool, "StartPagePrinter", handle);
  if (!page) return fail(page.error());
  DWORD written = 0;
  auto wrote = winCall<decltype(WritePrinter)>(winspool, "WritePrinter", handle,
                                               const_cast<char*>(bytes.data()),
                                               static_cast<DWORD>(bytes.size()), &written);
  if (!wrote) return fail(wrote.error());
  // WritePrinter can succeed and still report fewer bytes; returning here also aborts the job.
  if (written < bytes.size()) return fail(std::string(partialJobMessage));
  auto pageEnded = winCall<decltype(EndPagePrinter)>(winspool, "EndPagePrinter", handle);
  if (!pageEnded) return fail(pageEnded.error());
  auto ended = winCall<decltype(EndDocPrinter)>(winspool, "EndDocPrinter", handle);
  if (!ended) return fail(ended.error());
  // Disarmed only now, so a failing EndPagePrinter or EndDocPrinter still cancels the job.
  aborter.release();
  return {};
}

}  // namespace talvek::platform
