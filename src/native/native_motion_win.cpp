#include <windows.h>

#include "native/native_motion.h"

namespace talvek {
namespace {

// SPI_GETCLIENTAREAANIMATION fills the value only when it succeeds.
bool clientAreaAnimation(BOOL assumed, bool needSuccess) {
  BOOL value = assumed;
  BOOL succeeded = SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &value, 0);
  if (needSuccess && !succeeded) return false;
  return value != FALSE;
}

}  // namespace

bool nativeAnimationsEnabled() { return clientAreaAnimation(TRUE, false); }

bool nativeLoadingMotion() { return clientAreaAnimation(FALSE, true); }

}  // namespace talvek
