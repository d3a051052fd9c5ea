/*
 * Maps an engine's problem text to a form field by its exact English wording, case included; the
 * first match wins, and unmatched text passes through with no field.
 */
#include "native/native_auth_failure.h"

namespace talvek {

nativeAuthProblem nativeAuthFailure(std::string_view problem) {
  if (problem.find("password or recovery code is incorrect") != std::string_view::npos ||
      problem == "The password is incorrect.")
    return {"password", "Incorrect password. Try again or choose Forgot password?", true};
  if (problem.find("passwords do not match") != std::string_view::npos)
    return {"confirm_password", std::string(problem), false};
  return {"", std::string(problem), false};
}

}  // namespace talvek
