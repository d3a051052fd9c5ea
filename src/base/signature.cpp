#include "base/signature.h"

#include <gcrypt.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include "base/crypto_init.h"

namespace talvek {
namespace {

struct sexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using sexp = std::unique_ptr<gcry_sexp, sexpRelease>;

constexpr std::size_t scalarSize = 32;  // R and S, the two halves of a signature
constexpr std::size_t signatureSize = 2 * scalarSize;

// The order L of the base point, little-endian.
constexpr std::array<std::uint8_t, scalarSize> groupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// RFC 8032 refuses a signature whose S is not below L. libgcrypt does not check it,
// and S + L would pass its equation just as S does.
bool scalarBelowOrder(std::string_view s) {
  for (std::size_t i = groupOrder.size(); i-- > 0;) {
    const auto byte = static_cast<std::uint8_t>(s[i]);
    if (byte != groupOrder[i]) return byte < groupOrder[i];
  }
  return false;
}

}  // namespace

bool ed25519Verify(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  if (publicKey.size() != ed25519PublicKeySize || signature.size() != signatureSize) return false;
  // The s-expression builder takes lengths as int.
  if (message.size() > INT_MAX) return false;
  const std::string_view r = signature.substr(0, scalarSize);
  const std::string_view s = signature.substr(scalarSize);
  if (!scalarBelowOrder(s)) return false;
  ensureCryptoReady();

  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data()) != 0) {
    return false;
  }
  const sexp key(raw);
  if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  const sexp data(raw);
  if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", static_cast<int>(r.size()),
                      r.data(), static_cast<int>(s.size()), s.data()) != 0) {
    return false;
  }
  const sexp sig(raw);
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

}  // namespace talvek
