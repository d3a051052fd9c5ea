/*
 * Feeds small JSON account lists to the label builder and compares the labels, and the user names
 * behind them, in order. The cases cover repeated, blank and non-ASCII names, elements that are
 * not usable accounts, and input that is no list.
 */
#include "native/native_login_choices.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

using labelList = std::vector<std::string>;

// In the case of taken labels, "Al" and "AL" count as one name and get " (a)". The literal name
// "Al (a)" already holds that label, so the second account becomes "Al (a) · 2", and the fourth,
// really named so, becomes "Al (a) · 2 · 2".
TEST(NativeLoginChoices, LabelsAreUniqueAndNameTheirAccounts) {
  struct {
    const char* name;
    const char* accounts;
    labelList labels;
    labelList usernames;  // in label order
  } cases[] = {
      {"names alike by case get the user name",
       R"j([{"username":"s1","name":"Sam"},
          {"username":"s2","name":"sam"},{"username":"s1","name":"Sam"}])j",
       {"Sam (s1)", "sam (s2)", "Sam (s1) · 2"},
       {"s1", "s2", "s1"}},
      {"name-less and blank names show the user name",
       R"j([{"username":"kim"},{"username":"lee","name":" \t "},{"username":"ann","name":" Ann "}])j",
       {"kim", "lee", "Ann"},
       {"kim", "lee", "ann"}},
      {"a name equal to another's user name",
       R"j([{"username":"bo","name":""},
          {"username":"b2","name":"bo"}])j",
       {"bo (bo)", "bo (b2)"},
       {"bo", "b2"}},
      {"taken labels count on",
       R"j([{"username":"x","name":"Al (a)"},{"username":"a","name":"Al"},
          {"username":"a","name":"AL"},{"username":"y","name":"Al (a) · 2"}])j",
       {"Al (a)", "Al (a) · 2", "AL (a)", "Al (a) · 2 · 2"},
       {"x", "a", "a", "y"}},
      {"non-ASCII names compare by lower case",
       R"j([{"username":"e1","name":"ÉVA"},
          {"username":"e2","name":"éva"}])j",
       {"ÉVA (e1)", "éva (e2)"},
       {"e1", "e2"}},
      {"only objects with a text user name",
       R"j([1,"kim",null,{"username":""},{"username":7},
          {"name":"No login"},{"username":"ok","name":5}])j",
       {"ok"},
       {"ok"}},
      {"not a list", R"j({"username":"kim"})j", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = nativeLoginChoices(jsonValue::parse(c.accounts));
    EXPECT_EQ(list.labels, c.labels);
    labelList usernames;
    // Reads the map through the labels, because the map's own order is alphabetical and not that
    // of the accounts.
    for (const auto& label : list.labels) usernames.push_back(list.usernames.at(label));
    EXPECT_EQ(usernames, c.usernames);
    // Equal sizes show that no two labels fell together in the map.
    EXPECT_EQ(list.usernames.size(), list.labels.size());
  }
}

}  // namespace
}  // namespace talvek
