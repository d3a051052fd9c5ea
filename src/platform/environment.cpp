/*
 * Turns a variable's UTF-8 text into a path, treating unset and empty alike: one error that names
 * the variable.
 */
#include "platform/environment.h"

#include "platform/path_text.h"

namespace talvek::platform {

result<std::filesystem::path> folderFromEnvironment(std::string_view name) {
  auto value = environmentVariable(name);
  if (!value || value->empty()) {
    return fail("The " + std::string(name) + " environment variable is not set.");
  }
  return pathFromUTF8(*value);
}

}  // namespace talvek::platform
