/*
 * Checks updateFileName against one table of names to accept and one to refuse, with many entries
 * just on either side of a rule.
 */
#include "updater/update_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace talvek {
namespace {

TEST(UpdateFileName, AcceptsTheLauncherAndCleanPackagePaths) {
  // Several entries only resemble a device: "com10" is too long, "lpt" has no digit, and
  // "console.txt" merely starts like one. The longest is 10 + 210 = 220 bytes, the limit itself.
  const std::string accepted[] = {
      "TALVEK POS.exe",
      "_internal/core.fpk",
      "_internal/python/lib/os.py",
      "_internal/com10",
      "_internal/console.txt",
      "_internal/lpt",
      "_internal/com1x.dll",
      "_internal/nul_handler.py",
      "_internal/.hidden",
      "_internal/a..b",
      "_internal/caf\xc3\xa9.txt",
      "_internal/" + std::string(210, 'x'),  // 220 bytes
  };
  for (const auto& name : accepted) EXPECT_TRUE(updateFileName(name)) << name;
}

TEST(UpdateFileName, RefusesUnsafeOrForeignNames) {
  // The name with a zero byte is given its length, 10 + 3 = 13, because a plain literal would end
  // at that byte and test "_internal/a" instead.
  const std::string refused[] = {
      "",
      "update.json",
      "Update.json",
      "talvek pos.exe",
      "TALVEK POS.exe/x",
      "_internal",
      "_internal/",
      "/_internal/a",
      "_internal//a",
      "_internal/./a",
      "_internal/../a",
      "_internal/a/..",
      "_internal/a/",
      "_internal/a.",
      "_internal/a ",
      "_internal/dir./a",
      "_internal/a\\b",
      "_internal/c:x",
      std::string("_internal/a\0b", 13),
      "_internal/a\x1f",
      "_internal/a<b",
      "_internal/a>b",
      "_internal/a\"b",
      "_internal/a|b",
      "_internal/a?b",
      "_internal/a*b",
      "_internal/con.txt",
      "_internal/com1",
      "_internal/CON",
      "_internal/Prn.log",
      "_internal/aux",
      "_internal/x/nul.tar.gz",
      "_internal/clock$",
      "_internal/LPT9.dat",
      "_internal/com0",
      "_internal/" + std::string(211, 'x'),  // 221 bytes
  };
  for (const auto& name : refused) EXPECT_FALSE(updateFileName(name)) << name;
}

}  // namespace
}  // namespace talvek
