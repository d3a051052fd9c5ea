#include "updater/update_records.h"

#include <string>

#include "base/path_clean.h"
#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace talvek {
namespace {

constexpr std::size_t recordLimit = 2097152;

}  // namespace

status updateSafeDirectory(const std::filesystem::path& folder) {
  std::error_code failed;
  auto absolute = std::filesystem::absolute(folder, failed);
  if (failed) return fail("Update folder is unavailable: " + failed.message(), failed.value());
  auto path = platform::pathFromUTF8(cleanPath(platform::utf8FromPath(absolute)));
  for (;;) {
    auto identity = platform::pathIdentity(path);
    if (!identity) return fail(wrap("Update folder is unavailable", identity.error()));
    if (identity->kind != platform::fileKind::folder)
      return fail("Linked update folders are not allowed.");
    auto parent = path.parent_path();
    if (parent == path || parent.empty()) return {};
    path = parent;
  }
}

status writeUpdateJSON(const std::filesystem::path& path, const nlohmann::json& value) {
  std::string text = jsonText(value);
  auto folder = path.parent_path();
  if (auto safe = updateSafeDirectory(folder.empty() ? "." : folder); !safe) return safe;
  return platform::replaceFileAtomically(path, text);
}

status readUpdateJSON(const std::filesystem::path& path,
                      std::initializer_list<jsonMember> members) {
  auto opened = platform::openForReadingNoFollow(path, {.sharedLock = true});
  if (!opened) return fail(opened.error());
  if (opened->identity.kind != platform::fileKind::regular || !opened->handle.isOpen())
    return fail("Linked or unreadable update file: " + platform::utf8FromPath(path));
  std::string text;
  char buffer[65536];
  for (;;) {
    auto got = opened->handle.read(buffer);
    if (!got || text.size() + *got >= recordLimit) return fail("Update metadata is too large.");
    if (*got == 0) break;
    text.append(buffer, *got);
  }
  auto value = parseJSON(text, recordLimit);
  if (!value) return fail(value.error());
  return readJSONRecord(*value, members);
}

}  // namespace talvek
