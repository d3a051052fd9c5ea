#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "base/error.h"

namespace talvek::platform {

struct elevationSettings {
  // Linux: the command that runs a program as administrator, given the program's full
  // path and its arguments after it. pkexec exits with 126 when the user dismissed its
  // prompt and with 127 when the user is not authorised or no prompt could be shown. The
  // build setting TALVEK_ELEVATION_COMMAND, /usr/bin/pkexec unless a test build names a
  // program of its own, since polkit cannot ask anybody there. Windows asks through
  // ShellExecuteExW and ignores it.
  std::vector<std::string> command{elevationCommand};
};

enum class elevationOutcome { started, declined };

// Starts the program with administrator rights and returns once it runs, without waiting
// for it to end; declined when the user refused the approval.
//   Windows: ShellExecuteExW with the verb "runas", the arguments quoted as the C runtime
//     reads them, the program's folder as working folder and the normal show mode; the
//     call returns after the approval prompt. Error 1223 is a refusal.
//   Linux: the elevation command, hidden, with the program and the arguments after it;
//     started once the command's process runs the program (its /proc comm becomes the
//     program's name), declined when the command ends first with 126 or 127. A command
//     that ends first with 0 ran the program to its end. The wait for the prompt has no
//     limit, as on Windows.
result<elevationOutcome> launchElevated(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const elevationSettings& settings = {});

}  // namespace talvek::platform
