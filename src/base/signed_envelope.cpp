/*
 * Turns the three texts of a signed envelope into a parsed JSON value, returning at the first step
 * that fails, so the parser only sees bytes whose signature has been verified.
 */
#include "base/signed_envelope.h"

#include "base/base64.h"
#include "base/signature.h"

namespace talvek {
namespace {

constexpr std::size_t signatureTextLimit = 128;

}  // namespace

result<jsonValue> verifiedSignedJSON(std::string_view payloadText, std::string_view signatureText,
                                     std::string_view keyText, std::size_t limit) {
  // Bounds the work before any decoding. Base64 grows data by a third, so twice the limit leaves
  // room for line breaks too; the exact payload size is checked after decoding.
  if (payloadText.size() > 2 * limit || signatureText.size() > signatureTextLimit) {
    return fail("signed response too large");
  }
  auto payload = base64RawURLDecode(payloadText);
  if (!payload || payload->size() > limit) return fail("invalid signed payload");
  auto signature = base64RawURLDecode(signatureText);
  if (!signature) return fail("invalid signature");
  auto key = base64StdDecode(keyText);
  if (!key || key->size() != ed25519PublicKeySize) return fail("signature verification failed");
  // Checks the signature's length itself: one of another length fails here, not above.
  if (!ed25519Verify(*key, *payload, *signature)) return fail("signature verification failed");
  return parseJSON(*payload, limit);
}

}  // namespace talvek
