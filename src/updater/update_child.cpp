#include "updater/update_child.h"

#include "updater/update_user.h"

namespace talvek {

result<platform::childProcess> launchUpdateChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
  // Inside the update helper, every program starts as the user who started the update.
  if (updateUserRetained()) return launchOriginalUpdateUser(program, arguments);
  platform::childSpec spec;
  spec.program = program;
  spec.arguments = arguments;
  spec.workingFolder = program.parent_path();
  return platform::launchHidden(spec);
}

}  // namespace talvek
