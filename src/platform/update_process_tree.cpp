/*
 * Decides from plain data, without asking the system, which processes descend from one and whether
 * a program file lies below a root.
 */
#include "platform/update_process_tree.h"

#include <string>

#include "base/lower_case.h"

namespace talvek::platform {

std::set<std::int64_t> processTree(std::int64_t pid, const std::vector<processEntry>& snapshot) {
  std::set<std::int64_t> tree{pid};
  // A pass that leads to another has added at least one id, so the snapshot's size bounds the
  // passes.
  for (std::size_t pass = 0; pass < snapshot.size(); ++pass) {
    bool added = false;
    for (const auto& entry : snapshot) {
      if (tree.contains(entry.parent) && tree.insert(entry.id).second) added = true;
    }
    if (!added) break;
  }
  return tree;
}

bool imageInsideRoot(std::string_view image, std::string_view root, pathStyle style) {
  if (image.empty() || root.empty()) return false;
  std::string cleanImage = cleanPath(image, style);
  std::string cleanRoot = cleanPath(root, style);
  if (style == pathStyle::windows) {
    cleanImage = lowerCaseText(cleanImage);
    cleanRoot = lowerCaseText(cleanRoot);
  }
  const char separator = style == pathStyle::windows ? '\\' : '/';
  // "/opt/pos" becomes "/opt/pos/", which "/opt/pos2/a" does not begin with; a root of "/" stays
  // as it is.
  if (!cleanRoot.ends_with(separator)) cleanRoot += separator;
  return cleanImage.size() > cleanRoot.size() && cleanImage.starts_with(cleanRoot);
}

}  // namespace talvek::platform
