/*
 * Makes Ed25519 keys and signatures with libgcrypt, which takes its input and returns its
 * signatures as s-expressions. Both deriving a public key and signing go through privateKey(),
 * which checks the seed's size and prepares the library before building the key expression. Making
 * a new pair draws a random seed and then derives its public half in the same way. Library
 * failures come back as error results, and the sizes of computed points and signatures are checked
 * before they are returned.
 */
#include "base/signing.h"

#include <gcrypt.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include "base/crypto_init.h"

namespace talvek {
namespace {

constexpr std::size_t seedSize = 32;
constexpr std::size_t pointSize = 32;

// Lets a unique_ptr own an s-expression, which must be given back through libgcrypt's own release
// function; early returns then need no cleanup code.
struct sexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using sexp = std::unique_ptr<gcry_sexp, sexpRelease>;

std::unexpected<error> cryptoFailure(std::string_view what, gcry_error_t code) {
  return fail(std::string(what) + ": " + gcry_strerror(code));
}

// The bytes of one token of an s-expression, such as "q" of a key or "s" of a signature.
result<std::string> tokenBytes(gcry_sexp_t from, const char* name) {
  const sexp token(gcry_sexp_find_token(from, name, 0));
  if (!token) return fail(std::string("The key material has no ") + name + ".");
  std::size_t length = 0;
  // The pointer refers to memory inside the token and has no terminating zero, so the bytes are
  // copied by length before the token is released.
  const char* data = gcry_sexp_nth_data(token.get(), 1, &length);
  if (!data) return fail(std::string("The key material has no ") + name + ".");
  return std::string(data, length);
}

result<sexp> privateKey(std::string_view seed) {
  if (seed.size() != seedSize) return fail("An Ed25519 private key has 32 bytes.");
  ensureCryptoReady();
  gcry_sexp_t raw = nullptr;
  // "%b" takes two arguments, an int length and a pointer, hence the cast. The length also lets
  // the seed contain zero bytes.
  if (auto code =
          gcry_sexp_build(&raw, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                          static_cast<int>(seed.size()), seed.data())) {
    return cryptoFailure("Cannot read the Ed25519 private key", code);
  }
  return sexp(raw);
}

}  // namespace

result<ed25519KeyPair> ed25519NewKeyPair() {
  ensureCryptoReady();
  // The size is that of the array, so the seed always meets the check in privateKey().
  std::array<std::uint8_t, seedSize> seed{};
  // libgcrypt ends the process rather than return bytes from a failed entropy source.
  gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
  ed25519KeyPair pair{std::string(seed.begin(), seed.end()), {}};
  auto publicKey = ed25519PublicKey(pair.seed);
  if (!publicKey) return fail(publicKey.error());
  pair.publicKey = std::move(*publicKey);
  return pair;
}

result<std::string> ed25519PublicKey(std::string_view seed) {
  auto key = privateKey(seed);
  if (!key) return fail(key.error());
  gcry_ctx_t raw = nullptr;
  if (auto code = gcry_mpi_ec_new(&raw, key->get(), nullptr)) {
    return cryptoFailure("Cannot read the Ed25519 private key", code);
  }
  std::unique_ptr<gcry_context, void (*)(gcry_ctx_t)> context(raw, gcry_ctx_release);
  // Computed from the seed, since the key holds no public point.
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", context.get(), 1);
  if (!point) return fail("Cannot compute the Ed25519 public key.");
  // The encoded point is an opaque value whose length is given in bits: 256 bits become (256 + 7)
  // / 8 = 32 bytes. The bytes belong to the point, so they are copied before it is released.
  unsigned int bits = 0;
  const auto* bytes = static_cast<const char*>(gcry_mpi_get_opaque(point, &bits));
  std::string publicKey = bytes ? std::string(bytes, (bits + 7) / 8) : std::string();
  gcry_mpi_release(point);
  // Also catches a point without opaque data, which left the string empty.
  if (publicKey.size() != pointSize) return fail("Cannot compute the Ed25519 public key.");
  return publicKey;
}

result<std::string> ed25519Sign(std::string_view seed, std::string_view message) {
  // The length is passed as an int for "%b" below, so a longer message would be cut or turn
  // negative in the cast.
  if (message.size() > INT_MAX) return fail("The message is too large to sign.");
  auto key = privateKey(seed);
  if (!key) return fail(key.error());
  gcry_sexp_t raw = nullptr;
  if (auto code =
          gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                          static_cast<int>(message.size()), message.data())) {
    return cryptoFailure("Cannot sign", code);
  }
  const sexp data(raw);
  // The data expression is already owned by its own pointer, so raw can be reused to receive the
  // signature.
  if (auto code = gcry_pk_sign(&raw, data.get(), key->get())) {
    return cryptoFailure("Cannot sign", code);
  }
  const sexp signature(raw);
  auto r = tokenBytes(signature.get(), "r");
  auto s = tokenBytes(signature.get(), "s");
  if (!r || !s || r->size() != pointSize || s->size() != pointSize) {
    return fail("The Ed25519 signature has an unexpected form.");
  }
  // An Ed25519 signature is the 32-byte encoded point R followed by the 32-byte scalar S; the
  // order matters to a verifier.
  return *r + *s;
}

}  // namespace talvek
