// A stand-in for one of the libraries the host loads before the interpreter starts
// (libcrypto-3.dll ...): it only records its load and release. TEST_LIBRARY_NAME is
// its file name.
#include "engine/test_tools/test_record.h"

namespace {
talvek::testruntime::lifetimeRecord lifetime(TEST_LIBRARY_NAME);
}  // namespace
