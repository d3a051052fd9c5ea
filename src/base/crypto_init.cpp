#include "base/crypto_init.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace talvek {

namespace {

// libgcrypt writes notes (such as the Windows entropy source's advice to enable disk
// statistics) to the error output, which the private modes keep for their one error
// line; only real errors are passed on.
void logOnlyErrors(void*, int level, const char* format, va_list args) {
  if (level >= GCRY_LOG_ERROR) std::vfprintf(stderr, format, args);
}

}  // namespace

void ensureCryptoReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_set_log_handler(logOnlyErrors, nullptr);
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace talvek
