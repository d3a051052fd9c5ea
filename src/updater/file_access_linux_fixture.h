#pragma once

// Lets a test running as root see the file permissions an ordinary user sees (header
// only, Linux tests).

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace talvek {

// Runs work on a thread of its own whose effective capabilities lack the overrides of
// file permissions (capabilities belong to the thread that sets them on Linux), so that
// folders without write permission refuse it, also to root. Children started there get
// their capabilities anew from their user as usual.
inline void withoutPermissionOverrides(const std::function<void()>& work) {
  std::thread limited([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
      (void)::syscall(SYS_capset, &header, data);
    }
    work();
  });
  limited.join();
}

}  // namespace talvek
