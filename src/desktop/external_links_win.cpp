#include "desktop/external_links.h"
#include "platform/child_process.h"
#include "platform/path_text.h"
#include "platform/system_library.h"

namespace talvek {

status startURLHandler(const std::string& url) {
  const std::filesystem::path& system = platform::windowsSystemDirectory();
  platform::childSpec command;
  command.program = system / L"rundll32.exe";
  command.arguments = {platform::utf8FromPath(system / L"url.dll") + ",FileProtocolHandler", url};
  // Started hidden without a console window; the handle is let go without waiting.
  auto child = platform::launchHidden(command);
  if (!child) return fail(child.error());
  return {};
}

}  // namespace talvek
