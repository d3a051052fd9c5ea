#pragma once

#include <string>
#include <string_view>

namespace talvek {

// How a sign-in form shows an engine's answer to its submit.
struct nativeAuthProblem {
  std::string field;  // key of the field to mark, empty for none
  std::string text;   // what the form shows
  bool shake = false;
};

nativeAuthProblem nativeAuthFailure(std::string_view problem);

}  // namespace talvek
