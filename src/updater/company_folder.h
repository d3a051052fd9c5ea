#pragma once

#include <filesystem>

#include "base/error.h"

namespace talvek {

// Documents/TALVEK POS in the user's home folder: the default workspace and the parent
// of company workspaces.
result<std::filesystem::path> documentsProductFolder();

// The company folder that active-company.txt in the product folder names, when the name
// stays inside the product folder and the folder holds shop.sqlite; else the product
// folder itself (also when the file is missing, unreadable or too long). A name that
// climbs out with ".." is refused with either separator, also on Linux, where "..\"
// would otherwise be an ordinary name.
std::filesystem::path activeCompanyWorkspace(const std::filesystem::path& productFolder);

// The workspace an updated application opens when it was given none: the active
// company of the Documents product folder.
result<std::filesystem::path> updateDefaultCompany();

}  // namespace talvek
