/*
 * Parses the kernel release from uname: "6.8.0-45-generic" gives 6, 8 and 0; missing numbers stay
 * 0.
 */
#include <sys/utsname.h>

#include <cstdio>

#include "platform/system_version.h"

namespace talvek::platform {

systemVersion runningSystemVersion() {
  utsname names{};
  if (uname(&names) != 0) return {};
  systemVersion v;
  std::sscanf(names.release, "%u.%u.%u", &v.major, &v.minor, &v.build);
  return v;
}

}  // namespace talvek::platform
