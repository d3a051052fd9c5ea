#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace talvek {

// Ed25519 private keys as PKCS #8 PEM files ("-----BEGIN PRIVATE KEY-----"), the form
// `openssl genpkey -algorithm ed25519` writes and `openssl pkey` reads.

// The 32-byte seed of the key in the file.
result<std::string> readPrivateKeyFile(const std::filesystem::path& path);

// Writes a new key file, readable by its owner only; an existing file is never replaced.
status writePrivateKeyFile(const std::filesystem::path& path, std::string_view seed);

}  // namespace talvek
