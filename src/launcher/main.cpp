#include <string>
#include <vector>

#include "launcher/launch_modes.h"

#ifdef _WIN32
#include "base/utf16.h"

int wmain(int argc, wchar_t** argv) {
  return talvek::runLauncher(
      talvek::utf16Arguments(argc, reinterpret_cast<const char16_t* const*>(argv)));
}
#else
int main(int argc, char** argv) {
  return talvek::runLauncher(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
