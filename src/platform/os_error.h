#pragma once

#include <cstdint>

#include "base/error.h"

namespace talvek::platform {

// The system's own sentence for an error code (errno on Linux, a GetLastError code on
// Windows), carrying that code.
error osError(std::int64_t code);

// osError of the calling thread's last error (errno, GetLastError()); call it right
// after the failing call.
error lastOSError();

// What shared code needs to know about an error without knowing each system's codes.
bool isNotFound(const error& e);       // the file or a folder on its path does not exist
bool isAlreadyExists(const error& e);  // the name is taken
// The file is open elsewhere in a way that forbids the operation for now: on Windows a
// sharing or lock violation, or access denied (a rename over a file open without delete
// sharing); on Linux, where open files do not block these operations, only a conflicting
// flock (EWOULDBLOCK from a non-blocking lock, such as the shared one of a verified file
// while another program holds an exclusive one).
bool isInUse(const error& e);
// The user may not create, change or delete the file (Windows: access denied; Linux:
// EACCES or EPERM).
bool isAccessDenied(const error& e);

}  // namespace talvek::platform
