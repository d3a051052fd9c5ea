#pragma once

#include <cstddef>
#include <string_view>

namespace talvek {

inline constexpr std::size_t ed25519PublicKeySize = 32;

// Ed25519 verification as RFC 8032 defines it (pure Ed25519: no context, no
// pre-hashing). True only for a 32-byte public key and a 64-byte signature that is
// valid for the message under that key.
bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

}  // namespace talvek
