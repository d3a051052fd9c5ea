#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Making signed envelopes, for the maker's signing tool and the tests; the launcher
// only checks them (base/signed_envelope.h).

// The two texts of an envelope: the payload bytes and their Ed25519 signature, both in
// unpadded URL-safe Base64.
struct signedTexts {
  std::string payload;
  std::string signature;
};

result<signedTexts> signPayload(std::string_view payload, std::string_view seed);

// The envelope as the online service serves it: a compact JSON object with the payload
// text under payloadMember ("config" or "manifest") and the signature under "sig".
std::string envelopeJSON(std::string_view payloadMember, const signedTexts& texts);

}  // namespace talvek
