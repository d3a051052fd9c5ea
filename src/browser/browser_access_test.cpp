/*
 * Feeds security descriptors in SDDL text to the inheritance check and looks at the two entries
 * meant for the grant. Nothing here touches a real folder.
 */
#include "browser/browser_access.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(BrowserAccess, InheritedReadExecuteForBothPackageGroups) {
  // These two entries give full inherited rights to other identities, so each case also shows that
  // they do not count for the package groups.
  const std::string owner = "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  struct testCase {
    const char* entries;
    bool granted;
  };
  // The accepted rows vary the spelling of identity, flags and rights; most refused rows spoil one
  // entry and leave the other good, so that entry alone decides.
  const testCase cases[] = {
      {"(A;OICIID;0x1200a9;;;AC)(A;OICIID;0x1200a9;;;S-1-15-2-2)", true},
      {"(A;OICI;0x1200A9;;;S-1-15-2-1)(A;OICI;FRFX;;;S-1-15-2-2)", true},
      {"(A;OICI;FA;;;AC)(A;CIOI;GA;;;S-1-15-2-2)", true},
      {"(A;OICI;1179817;;;AC)(A;OICI;GRGX;;;S-1-15-2-2)", true},  // decimal 0x1200A9
      {"(A;OICI;0x1f01ff;;;AC)(A;OICI;0x1200a9;;;S-1-15-2-2)", true},
      // FA without CI does not count.
      {"(A;OI;FA;;;AC)(A;OICI;FA;;;S-1-15-2-2)", false},
      // Only one of the two identities.
      {"(A;OICI;0x1200a9;;;AC)", false},
      {"(A;OICI;0x1200a9;;;S-1-15-2-2)", false},
      // Too few rights, a deny entry, a wrong field count.
      {"(A;OICI;0x120089;;;AC)(A;OICI;0x1200a9;;;S-1-15-2-2)", false},
      {"(D;OICI;FA;;;AC)(A;OICI;FA;;;S-1-15-2-2)", false},
      {"(A;OICI;FA;;AC)(A;OICI;FA;;;S-1-15-2-2)", false},
      {"(A;OICI;FR;;;AC)(A;OICI;FA;;;S-1-15-2-2)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(browserHasInheritedReadExecute(owner + c.entries), c.granted) << c.entries;
  }
  // Without any entry neither group is granted.
  EXPECT_FALSE(browserHasInheritedReadExecute(""));
}

TEST(BrowserAccess, EntriesGrantReadExecuteToBothGroupsInOrder) {
  auto entries = browserSandboxEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].sid, "S-1-15-2-1");
  EXPECT_EQ(entries[1].sid, "S-1-15-2-2");
  EXPECT_EQ(entries[0].access, 0x1200A9u);
  EXPECT_EQ(entries[1].access, 0x1200A9u);
}

}  // namespace
}  // namespace talvek
