#include "updater/company_folder.h"

#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "base/path_clean.h"
#include "base/trim_space.h"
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

// The joined company folder stays inside base, also when read with Windows separators.
bool companyStaysInside(std::string_view base, std::string_view joined) {
  if (!staysInside(base, joined)) return false;
  return nativePathStyle == pathStyle::windows || staysInside(base, joined, pathStyle::windows);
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
  if (!companyStaysInside(base, joined)) return productFolder;
  std::filesystem::path candidate = platform::pathFromUTF8(joined);
  std::error_code failed;
  if (!std::filesystem::exists(candidate / "shop.sqlite", failed)) return productFolder;
  return candidate;
}

result<std::filesystem::path> updateDefaultCompany() {
  auto productFolder = documentsProductFolder();
  if (!productFolder) return productFolder;
  return activeCompanyWorkspace(*productFolder);
}

}  // namespace talvek
