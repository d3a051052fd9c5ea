/*
 * Checks how saveDialogStartName turns a suggested name into the text a save dialog starts with.
 * One table covers path elements and unreadable text, the other the length limit, measured in
 * UTF-16 units after conversion by nativeUTF16.
 */
#include "desktop/desktop_dialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf16.h"

namespace talvek {
namespace {

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(SaveDialogStartName, KeepsTheLastPathElement) {
  struct row {
    std::string suggested;
    std::string start;
  };
  // The explicit length 7 keeps the NUL inside the string; the NUL, like the invalid byte FF, is
  // expected back as U+FFFD. The expected literal is split because the b would otherwise be read
  // as another hex digit.
  const row rows[] = {
      {"C:\\temp\\report.csv", "report.csv"},
      {"report.csv", "report.csv"},
      {"/home/till/exports/day.csv", "day.csv"},
      {"exports\\", "exports"},
      {"C:report.csv", "report.csv"},
      {"mixed/dir\\name.txt", "name.txt"},
      {"", ""},
      {"..", ""},
      {"a/.", ""},
      {"\\\\", ""},
      {std::string("a\0b.csv", 7),
       "a\xEF\xBF\xBD"
       "b.csv"},
      {"\xFF.csv", "\xEF\xBF\xBD.csv"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80.csv", "caf\xC3\xA9 \xF0\x9F\x98\x80.csv"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.suggested);
    EXPECT_EQ(saveDialogStartName(r.suggested), r.start);
  }
}

TEST(SaveDialogStartName, FitsTheBufferWithItsNulWithoutSplittingACharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct row {
    std::string suggested;
    std::string start;
  };
  // The rows hold for a limit of 32768 units. One "a" and 16383 emoji make 1 + 32766 = 32767 units
  // and fit with the NUL; after "aa" a 16383rd emoji would make 32768, so the whole pair goes and
  // 32766 units remain.
  const row rows[] = {
      {repeated("a", utf16StringLimit - 1), repeated("a", utf16StringLimit - 1)},
      {repeated("a", utf16StringLimit), repeated("a", utf16StringLimit - 1)},
      {"a" + repeated(emoji, 16384), "a" + repeated(emoji, 16383)},
      {"aa" + repeated(emoji, 16384), "aa" + repeated(emoji, 16382)},
  };
  for (const auto& r : rows) {
    std::string start = saveDialogStartName(r.suggested);
    EXPECT_EQ(start, r.start);
    EXPECT_LT(nativeUTF16(start).size(), utf16StringLimit);
  }
}

}  // namespace
}  // namespace talvek
