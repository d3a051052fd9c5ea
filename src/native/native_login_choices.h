#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json_record.h"

namespace talvek {

// The employee choice of the sign-in form: labels in the order of the accounts, unique
// within the list, and the user name each label stands for.
struct nativeLoginChoiceList {
  std::vector<std::string> labels;
  std::map<std::string, std::string> usernames;
};

// Labels for the engine's `login_accounts`: every object with a non-empty text
// `username`, named by its trimmed `name` (its user name when that is empty), with
// " (user name)" added where the name occurs more than once regardless of case, and
// " · 2", " · 3", ... added to a label that is still taken.
nativeLoginChoiceList nativeLoginChoices(const jsonValue& accounts);

}  // namespace talvek
