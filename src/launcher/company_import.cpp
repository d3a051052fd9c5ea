#include "launcher/company_import.h"

#include <chrono>

#include "base/trim_space.h"

namespace talvek {
namespace {

constexpr const char* importFailedText =
    "Company import failed. Close its old window first. Original records were preserved.\n";

// An import copies one company's records; a child still busy after a day has hung.
constexpr std::chrono::hours importTimeLimit{24};

}  // namespace

result<std::string> importCompany(platform::childSpec command) {
  command.input = platform::stdioTarget::nothing();
  command.errorOutput = platform::stdioTarget::pipe();
  auto ran = platform::runAndCapture(std::move(command), {.timeLimit = importTimeLimit});
  if (!ran) return fail(importFailedText);
  if (ran->timedOut || ran->exitCode != 0)
    return fail(importFailedText + ran->output + ran->errorOutput);
  // Only the output names the folder: a warning on the error output is no part of it.
  return std::string(trimSpace(ran->output));
}

}  // namespace talvek
