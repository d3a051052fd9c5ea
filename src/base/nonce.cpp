#include "base/nonce.h"

#include <gcrypt.h>

#include <array>
#include <cstdint>

#include "base/crypto_init.h"
#include "base/digest.h"

namespace talvek {

result<std::string> newNonce() {
  ensureCryptoReady();
  std::array<std::uint8_t, 16> bytes{};
  // libgcrypt ends the process rather than return bytes from a failed entropy source.
  gcry_randomize(bytes.data(), bytes.size(), GCRY_STRONG_RANDOM);
  return hexLower(bytes);
}

}  // namespace talvek
