/*
 * Turns the engine's account list into unique labels in two passes. The first keeps the usable
 * accounts and counts their names in lower case; the second builds the labels, which needs the
 * finished counts so that the first of two like names is marked too.
 */
#include "native/native_login_choices.h"

#include <utility>

#include "base/lower_case.h"
#include "base/trim_space.h"
#include "native/native_engine_values.h"

namespace talvek {

nativeLoginChoiceList nativeLoginChoices(const jsonValue& accounts) {
  struct account {
    std::string username;
    std::string name;
  };
  std::vector<account> taken;
  std::map<std::string, int> nameCount;
  if (accounts.is_array()) {
    for (const jsonValue& element : accounts) {
      std::string username = nativeMemberText(element, "username");
      if (username.empty()) continue;
      std::string name(trimSpace(nativeMemberText(element, "name")));
      if (name.empty()) name = username;
      ++nameCount[lowerCaseText(name)];
      taken.push_back({std::move(username), std::move(name)});
    }
  }

  nativeLoginChoiceList list;
  for (const account& a : taken) {
    std::string label = a.name;
    if (nameCount[lowerCaseText(a.name)] > 1) label += " (" + a.username + ")";
    if (list.usernames.contains(label)) {
      // A numbered label can itself be taken, so the count goes on until one is free.
      int n = 2;
      while (list.usernames.contains(label + " · " + std::to_string(n))) ++n;
      label += " · " + std::to_string(n);
    }
    list.labels.push_back(label);
    list.usernames.emplace(std::move(label), a.username);
  }
  return list;
}

}  // namespace talvek
