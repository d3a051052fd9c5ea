#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// The process environment, as UTF-8 text. Changing it is not safe while other threads
// read it.
std::optional<std::string> environmentVariable(std::string_view name);

// Sets the variable, or removes it when value is empty (std::nullopt).
status setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value);

// The folder a variable names; an error when the variable is unset or empty.
result<std::filesystem::path> folderFromEnvironment(std::string_view name);

}  // namespace talvek::platform
