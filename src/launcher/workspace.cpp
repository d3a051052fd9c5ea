#include "launcher/workspace.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "base/digest.h"
#include "base/lower_case.h"
#include "base/trim_space.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/path_text.h"

namespace talvek {
namespace {

// A company name is short; anything longer is not a name this launcher wrote.
constexpr std::size_t activeCompanyLimit = 4096;

std::optional<std::string> readActiveCompany(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(activeCompanyLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > activeCompanyLimit) return std::nullopt;
  return text;
}

}  // namespace

result<std::filesystem::path> documentsProductFolder() {
  auto home = platform::homeFolder();
  if (!home) return fail("Could not find your Windows Documents folder.");
  return *home / "Documents" / "TALVEK POS";
}

std::filesystem::path activeCompanyWorkspace(const std::filesystem::path& productFolder) {
  auto name = readActiveCompany(productFolder / "active-company.txt");
  if (!name) return productFolder;
  std::string base = platform::utf8FromPath(productFolder);
  std::string joined = joinPath({base, trimSpace(*name)});
  if (!staysInside(base, joined)) return productFolder;
  std::filesystem::path candidate = platform::pathFromUTF8(joined);
  std::error_code failed;
  if (!std::filesystem::exists(candidate / "shop.sqlite", failed)) return productFolder;
  return candidate;
}

result<std::filesystem::path> resolveWorkspace(std::string_view importedFolder,
                                               std::string_view data) {
  std::filesystem::path workspace;
  if (!importedFolder.empty()) {
    workspace = platform::pathFromUTF8(importedFolder);
  } else if (!data.empty()) {
    workspace = platform::pathFromUTF8(data);
  } else {
    auto productFolder = documentsProductFolder();
    if (!productFolder) return productFolder;
    workspace = activeCompanyWorkspace(*productFolder);
  }
  std::error_code failed;
  workspace = std::filesystem::absolute(workspace, failed);
  if (failed) return fail(failed.message(), failed.value());
  workspace = platform::pathFromUTF8(cleanPath(platform::utf8FromPath(workspace)));
  if (auto created = platform::createPrivateFolder(workspace); !created) {
    return fail(wrap("Could not create the workspace folder " + platform::utf8FromPath(workspace),
                     created.error()));
  }
  return workspace;
}

std::string workspaceMutex(std::string_view workspace, pathStyle style) {
  std::string clean = cleanPath(workspace, style);
  // POSIX file systems tell letter case apart: "Shop" and "shop" are two workspaces.
  if (style == pathStyle::windows) clean = lowerCaseText(clean);
  return "Local\\TALVEK_POS_" + sha256Hex(clean);
}

}  // namespace talvek
