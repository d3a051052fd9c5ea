#pragma once

// Helpers of the Ed25519 tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/digest.h"
#include "base/signing.h"

namespace talvek {

inline std::string hexBytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The signature with S replaced by S + L, L being the order of the base point: the
// verification equation holds for it as for S, but RFC 8032 requires S < L.
inline std::string withMalleatedS(std::string signature) {
  const std::string order =
      hexBytes("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    carry += static_cast<unsigned char>(signature[32 + i]) + static_cast<unsigned char>(order[i]);
    signature[32 + i] = static_cast<char>(carry & 0xFF);
    carry >>= 8;
  }
  return signature;
}

// A key pair derived from a label, so that tests need no random source (which takes
// seconds to start under Wine).
inline ed25519KeyPair testKeyPair(std::string_view label) {
  sha256 digest;
  digest.update(label);
  const auto seed = digest.finish();
  ed25519KeyPair pair{std::string(seed.begin(), seed.end()), {}};
  pair.publicKey = ed25519PublicKey(pair.seed).value_or("");
  return pair;
}

}  // namespace talvek
