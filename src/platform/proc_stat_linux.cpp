/*
 * Reads process facts from /proc: one function parses the stat record of a given process, the
 * other collects process ids from the directory's numeric names.
 */
#include "platform/proc_stat_linux.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace talvek::platform {
namespace {

// Accepts text only if all of it is a positive number: "42" gives 42, while "self", "42a", "0" and
// values too large for 64 signed bits give nothing.
std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

// The program name before the fields is in parentheses and may itself hold spaces and
// parentheses.
std::optional<procStat> readProcStat(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream text;
  text << in.rdbuf();
  std::string line = text.str();
  // In "7 (a) b) S 1 7" the last parenthesis puts the fields at S, where the first would put them
  // at b. A file that cannot be opened leaves the line empty and ends here too.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  procStat stat;
  if (!(rest >> stat.state >> stat.parent >> stat.group)) return std::nullopt;
  return stat;
}

std::vector<std::int64_t> procProcessIds() {
  std::vector<std::int64_t> ids;
  std::error_code failed;
  // With the error code, a /proc that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    if (auto pid = number(entry.path().filename().native())) ids.push_back(*pid);
  }
  return ids;
}

}  // namespace talvek::platform
