/*
 * Has the staged application check itself and accepts only a complete, well-formed answer. The
 * process result is judged first, then the output's size, its JSON shape and finally its fields. A
 * failed run and a bad answer give different messages, so the error text tells which half went
 * wrong.
 */
#include "updater/update_stage.h"

#include <string>

#include "base/json_record.h"
#include "platform/child_process.h"
#include "updater/update_package.h"

namespace talvek {
namespace {

// The package check prints one short line; more than this is not its answer.
constexpr std::size_t checkOutputLimit = 65536;

}  // namespace

status verifyUpdateStage(const std::filesystem::path& stage, std::string_view expectedVersion,
                         std::chrono::milliseconds timeLimit) {
  platform::childSpec spec{.program = stage / updateLauncherName,
                           .arguments = {"--verify-package"},
                           .workingFolder = stage,
                           .output = platform::stdioTarget::pipe()};
  auto run = platform::runAndCapture(std::move(spec),
                                     {.timeLimit = timeLimit, .outputLimit = checkOutputLimit});
  if (!run || run->timedOut || run->exitCode != 0)
    return fail("The new application failed its full package integrity check.");
  const error invalid{"The new application version or integrity is invalid."};
  // A cut-off answer is refused before parsing, even if the part that was kept would parse.
  if (run->truncated) return fail(invalid);
  auto value = parseJSON(run->output, checkOutputLimit);
  if (!value || !value->is_object()) return fail(invalid);
  // Both flags start false, so a value that is not filled in counts as a refusal.
  bool ok = false;
  bool commercial = false;
  std::string version;
  auto read =
      readJSONRecord(*value, {{"ok", ok}, {"commercial", commercial}, {"version", version}});
  if (!read || !ok || !commercial || version != expectedVersion) return fail(invalid);
  return {};
}

}  // namespace talvek
