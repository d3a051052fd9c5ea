#pragma once

namespace talvek {

// Initialises libgcrypt once per process (thread-safe); every user of the library
// calls this first.
void ensureCryptoReady();

}  // namespace talvek
