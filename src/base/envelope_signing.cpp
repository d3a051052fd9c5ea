/*
 * Signs a payload with Ed25519 and writes it with its signature as JSON. The signature covers the
 * raw payload bytes, not their Base64 text, so a checker must decode before verifying.
 */
#include "base/envelope_signing.h"

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/json_record.h"
#include "base/signing.h"

namespace talvek {

result<signedTexts> signPayload(std::string_view payload, std::string_view seed) {
  auto signature = ed25519Sign(seed, payload);
  if (!signature) return fail(signature.error());
  return signedTexts{base64RawURLEncode(payload), base64RawURLEncode(*signature)};
}

std::string envelopeJSON(std::string_view payloadMember, const signedTexts& texts) {
  return jsonText(
      nlohmann::json{{std::string(payloadMember), texts.payload}, {"sig", texts.signature}});
}

}  // namespace talvek
