#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace talvek::platform {
namespace {

TEST(CommandLine, ArgumentsAreQuotedForTheCRuntimeParser) {
  struct row {
    std::string argument;
    std::string quoted;
  };
  // The quoted forms read back by the rules of "Parsing C++ command-line arguments"
  // (Microsoft C runtime): 2n backslashes before a quote give n and end or begin
  // quoting, 2n+1 give n and a literal quote, other backslashes are literal.
  const row rows[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"back\\slash", "back\\slash"},
      {"trailing\\", "trailing\\"},
      {"a b\\", "\"a b\\\\\""},
      {"ab\"c", "\"ab\\\"c\""},
      {"\"", "\"\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
  };
  for (const auto& r : rows) EXPECT_EQ(quoteWindowsArgument(r.argument), r.quoted) << r.argument;
}

TEST(CommandLine, ProgramIsQuotedAndArgumentsFollow) {
  EXPECT_EQ(windowsCommandLine("C:\\App\\TALVEK POS.exe", {"--verify-package"}),
            "\"C:\\App\\TALVEK POS.exe\" --verify-package");
  EXPECT_EQ(windowsCommandLine("C:\\a.exe", {"--data", "C:\\Shop Data\\", ""}),
            "\"C:\\a.exe\" --data \"C:\\Shop Data\\\\\" \"\"");
}

}  // namespace
}  // namespace talvek::platform
