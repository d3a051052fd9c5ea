#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Ed25519 signing (RFC 8032, pure Ed25519) for the maker's signing tool and the tests;
// the launcher itself only verifies (base/signature.h). A private key is its 32-byte
// seed, a public key its 32-byte encoded point.

struct ed25519KeyPair {
  std::string seed;
  std::string publicKey;
};

// A new key pair from the cryptographic random source.
result<ed25519KeyPair> ed25519NewKeyPair();

// The public key that belongs to a 32-byte seed.
result<std::string> ed25519PublicKey(std::string_view seed);

// The 64-byte signature of the message under the 32-byte seed.
result<std::string> ed25519Sign(std::string_view seed, std::string_view message);

}  // namespace talvek
