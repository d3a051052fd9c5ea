#include "platform/win_call_win.h"

#include <gtest/gtest.h>
#include <winspool.h>

#include "platform/os_error.h"

namespace talvek::platform {
namespace {

TEST(WinCall, GDIDocumentAndPageCallsSucceedOnlyWithAPositiveResult) {
  for (const char* name : {"StartDocW", "StartPage", "EndPage", "EndDoc"}) {
    EXPECT_TRUE(winCallSucceeded(name, 1)) << name;
    EXPECT_FALSE(winCallSucceeded(name, 0)) << name;
    EXPECT_FALSE(winCallSucceeded(name, -1)) << name;  // SP_ERROR
  }
  EXPECT_TRUE(winCallSucceeded("WritePrinter", -1));
  EXPECT_FALSE(winCallSucceeded("WritePrinter", 0));
}

TEST(WinCall, AFailureWithoutALastErrorIsNamedAfterTheFunction) {
  SetLastError(0);
  EXPECT_EQ(winCallError("EndDoc").text, "EndDoc failed");
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(winCallError("EndDoc"), osError(ERROR_ACCESS_DENIED));
}

TEST(WinCall, CallsTheFunctionAndReportsTheSystemsError) {
  HANDLE printer = nullptr;
  wchar_t name[] = L"TALVEK no such printer";
  auto opened = winCall<decltype(OpenPrinterW)>(winspoolDLL(), "OpenPrinterW", name, &printer,
                                                static_cast<LPPRINTER_DEFAULTSW>(nullptr));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), osError(ERROR_INVALID_PRINTER_NAME));
}

}  // namespace
}  // namespace talvek::platform
