/*
 * Opens a module through GModule and turns a failure into an error that carries GModule's reason.
 */
#include "platform/system_library_linux.h"

namespace talvek::platform {

result<GModule*> openSystemLibrary(const std::string& file, const std::string& what) {
  GModule* module = g_module_open(file.c_str(), static_cast<GModuleFlags>(0));
  if (module == nullptr) return fail(what + " cannot be loaded: " + g_module_error());
  return module;
}

}  // namespace talvek::platform
