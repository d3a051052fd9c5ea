#include "updater/update_child.h"

namespace talvek {

result<platform::childProcess> launchUpdateChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
  platform::childSpec spec;
  spec.program = program;
  spec.arguments = arguments;
  spec.workingFolder = program.parent_path();
  return platform::launchHidden(spec);
}

}  // namespace talvek
