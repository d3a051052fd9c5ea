#include <cstdio>

#include "base/build_info.h"

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main(int, char**) {
#endif
  std::printf("%s %s\n", talvek::productName, talvek::version);
  return 0;
}
