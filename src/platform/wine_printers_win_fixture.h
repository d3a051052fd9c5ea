#pragma once

// Printers of Wine's own spooler for tests (header only, so it is not part of the
// library): a PostScript driver with a small PPD, and printers whose port is a file, so
// that every job lands in that file.

#include <windows.h>
#include <winspool.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "platform/platform_fixture.h"
#include "platform/text_win.h"
#include "platform/win_call_win.h"

namespace talvek::platform {

class winePrinters {
 public:
  winePrinters() {
    auto installed = installDriver();
    if (!installed) failure_ = installed.error().text;
  }
  winePrinters(const winePrinters&) = delete;
  winePrinters& operator=(const winePrinters&) = delete;
  ~winePrinters() {
    for (const auto& name : added_) remove(name);
  }

  const std::string& failure() const { return failure_; }

  // A printer whose port is the file output: Wine's spooler writes each job there.
  status addFilePrinter(const std::string& name, const std::filesystem::path& output) {
    if (!failure_.empty()) return fail(failure_);
    remove(name);
    std::wstring printer = wideText(name);
    std::wstring port = output.wstring();
    std::wstring processor = L"WinPrint";
    std::wstring dataType = L"RAW";
    std::wstring driverName = driver;
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pPortName = port.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = dataType.data();
    auto added =
        winCall<decltype(AddPrinterW)>(winspool_, "AddPrinterW", static_cast<LPWSTR>(nullptr),
                                       DWORD{2}, reinterpret_cast<LPBYTE>(&info));
    if (!added) return fail(added.error());
    winspool_.function<decltype(ClosePrinter)>("ClosePrinter")(*added);
    added_.push_back(name);
    return {};
  }

  // Waits until the printers added here have no job left.
  status waitForJobs() {
    for (int attempt = 0; attempt < 600; ++attempt) {
      bool idle = true;
      for (const auto& name : added_) idle = idle && jobCount(name) == 0;
      if (idle) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fail("Print jobs still waiting");
  }

 private:
  static constexpr const wchar_t* driver = L"TALVEK Test PostScript";
  static constexpr const char* ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TALVEKT.PPD"
*Manufacturer: "TALVEK"
*Product: "(TALVEK Test)"
*ModelName: "TALVEK Test PostScript"
*ShortNickName: "TALVEK Test PostScript"
*NickName: "TALVEK Test PostScript"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*DefaultResolution: 300dpi
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize A5/A5: "<</PageSize[420 595]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion A5/A5: "<</PageSize[420 595]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea A5/A5: "0 0 420 595"
*ImageableArea Letter/Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension A5/A5: "420 595"
*PaperDimension Letter/Letter: "612 792"
)ppd";

  status installDriver() {
    wchar_t folder[MAX_PATH];
    DWORD needed = 0;
    auto found = winCall<decltype(GetPrinterDriverDirectoryW)>(
        winspool_, "GetPrinterDriverDirectoryW", static_cast<LPWSTR>(nullptr),
        static_cast<LPWSTR>(nullptr), DWORD{1}, reinterpret_cast<LPBYTE>(folder),
        DWORD{sizeof folder}, &needed);
    if (!found) return fail(found.error());
    writeBytes(std::filesystem::path(folder) / "talvek-test.ppd", ppd);
    std::wstring name = driver;
    std::wstring program = L"wineps.drv";
    std::wstring data = L"talvek-test.ppd";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pDriverPath = program.data();
    info.pConfigFile = program.data();
    info.pDataFile = data.data();
    auto added = winCall<decltype(AddPrinterDriverW)>(winspool_, "AddPrinterDriverW",
                                                      static_cast<LPWSTR>(nullptr), DWORD{3},
                                                      reinterpret_cast<LPBYTE>(&info));
    if (!added && added.error().code != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
      return fail(added.error());
    }
    return {};
  }

  HANDLE open(const std::string& name) {
    std::wstring printer = wideText(name);
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    auto opened = winCall<decltype(OpenPrinterW)>(winspool_, "OpenPrinterW", printer.data(),
                                                  &handle, &access);
    return opened ? handle : nullptr;
  }

  void remove(const std::string& name) {
    if (HANDLE handle = open(name)) {
      winspool_.function<decltype(DeletePrinter)>("DeletePrinter")(handle);
      winspool_.function<decltype(ClosePrinter)>("ClosePrinter")(handle);
    }
  }

  DWORD jobCount(const std::string& name) {
    HANDLE handle = open(name);
    if (!handle) return 0;
    DWORD needed = 0;
    DWORD count = 0;
    winspool_.function<decltype(EnumJobsW)>("EnumJobsW")(handle, 0, 1000, 1, nullptr, 0, &needed,
                                                         &count);
    winspool_.function<decltype(ClosePrinter)>("ClosePrinter")(handle);
    return needed;
  }

  systemDLL& winspool_ = winspoolDLL();
  std::vector<std::string> added_;
  std::string failure_;
};

}  // namespace talvek::platform
