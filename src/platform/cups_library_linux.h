#pragma once

// CUPS, loaded when first needed (only for *_linux.cpp files).

#include <cups/cups.h>

#include "base/error.h"
#include "platform/system_library_linux.h"

namespace talvek::platform {

#define TALVEK_CUPS_FUNCTIONS(X) \
  X(cupsAddOption)               \
  X(cupsCancelJob2)              \
  X(cupsCopyDestInfo)            \
  X(cupsCreateJob)               \
  X(cupsEncryption)              \
  X(cupsFinishDocument)          \
  X(cupsFreeDestInfo)            \
  X(cupsFreeDests)               \
  X(cupsFreeOptions)             \
  X(cupsGetDestMediaDefault)     \
  X(cupsGetDests2)               \
  X(cupsGetNamedDest)            \
  X(cupsLastError)               \
  X(cupsLastErrorString)         \
  X(cupsServer)                  \
  X(cupsStartDocument)           \
  X(cupsWriteRequestData)        \
  X(httpClose)                   \
  X(httpConnect2)                \
  X(httpError)                   \
  X(httpReconnect2)              \
  X(ippErrorString)              \
  X(ippPort)

struct cupsLibrary {
  TALVEK_LIBRARY_FUNCTIONS(TALVEK_CUPS_FUNCTIONS)
};

// CUPS's library, loaded the first time; the same at every later call, or the reason it
// cannot be loaded.
result<const cupsLibrary*> loadCups();
// The functions, once loadCups has succeeded.
inline const cupsLibrary& cups() { return **loadCups(); }

}  // namespace talvek::platform
