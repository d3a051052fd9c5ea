/*
 * Decides from SDDL text whether both package groups already hold inherited read-and-execute
 * rights, and names the entries to add when they do not. The check cuts the text into entries and
 * fields and drops those of the wrong type, inheritance, identity or rights. Each group has its
 * own flag, so the entries may come in either order.
 */
#include "browser/browser_access.h"

#include <charconv>
#include <optional>

namespace talvek {
namespace {

constexpr std::string_view allPackages = "S-1-15-2-1";
constexpr std::string_view restrictedPackages = "S-1-15-2-2";

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Empty fields are kept, since the caller counts them: "A;;FA" gives three parts, and an empty
// text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The rights field read as a number: decimal, or hexadecimal after "0x".
std::optional<unsigned long long> rightsNumber(std::string_view rights) {
  int base = 10;
  if (rights.starts_with("0x") || rights.starts_with("0X")) {
    rights.remove_prefix(2);
    base = 16;
  }
  unsigned long long value = 0;
  auto [end, problem] = std::from_chars(rights.data(), rights.data() + rights.size(), value, base);
  // from_chars stops at the first character it cannot read, so text such as "FRFX" or "12x" is no
  // number.
  if (rights.empty() || problem != std::errc() || end != rights.data() + rights.size()) {
    return std::nullopt;
  }
  return value;
}

bool grantsReadExecute(std::string_view rights) {
  if (auto number = rightsNumber(rights)) {
    // Every bit of the mask must be set, and extra bits do no harm: 0x1f01ff passes, while
    // 0x120089 lacks 0x20.
    if ((*number & browserReadExecute) == browserReadExecute) return true;
  }
  return has(rights, "FA") || has(rights, "GA") || (has(rights, "FR") && has(rights, "FX")) ||
         (has(rights, "GR") && has(rights, "GX"));
}

}  // namespace

bool browserHasInheritedReadExecute(std::string_view sddl) {
  bool allGranted = false;
  bool restrictedGranted = false;
  std::vector<std::string_view> pieces = split(sddl, '(');
  // Piece 0 is the text before the first "(", which holds no entry.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view entry = pieces[i].substr(0, pieces[i].find(')'));
    std::vector<std::string_view> fields = split(entry, ';');
    if (fields.size() != 6 || fields[0] != "A") continue;
    if (!has(fields[1], "OI") || !has(fields[1], "CI")) continue;
    std::string_view sid = fields[5] == "AC" ? allPackages : fields[5];
    if (sid != allPackages && sid != restrictedPackages) continue;
    if (!grantsReadExecute(fields[2])) continue;
    (sid == allPackages ? allGranted : restrictedGranted) = true;
  }
  return allGranted && restrictedGranted;
}

std::vector<browserSandboxEntry> browserSandboxEntries() {
  return {{std::string(allPackages), browserReadExecute},
          {std::string(restrictedPackages), browserReadExecute}};
}

}  // namespace talvek
