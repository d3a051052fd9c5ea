#include <string>
#include <vector>

#include "launcher/launch_modes.h"

#ifdef _WIN32
#include "base/utf16.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(talvek::utf16String(reinterpret_cast<const char16_t*>(argv[i])));
  return talvek::runLauncher(args);
}
#else
int main(int argc, char** argv) { return talvek::runLauncher(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
