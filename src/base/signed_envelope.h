#pragma once

#include <concepts>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// Payload limits of the two signed documents of the online service.
inline constexpr std::size_t supportPayloadLimit = 24000;
inline constexpr std::size_t updatePayloadLimit = 16384;

// The payload of an envelope once its signature is proven: checks the sizes, decodes
// the payload and signature texts (unpadded URL-safe Base64), decodes the key (padded
// standard Base64, 32 bytes), verifies the Ed25519 signature over the payload bytes and
// parses them as JSON. Fails with "signed response too large", "invalid signed
// payload", "invalid signature", "signature verification failed" or the JSON reader's
// error, in that order of checking.
result<jsonValue> verifiedSignedJSON(std::string_view payloadText, std::string_view signatureText,
                                     std::string_view keyText, std::size_t limit);

// A record that a signed payload can be read into: readSignedRecord(value, record) reads
// a parsed payload with readJSONRecord's rules (null leaves the record empty).
template <class Record>
concept signedRecord = std::default_initializable<Record> && std::movable<Record> &&
    requires(const jsonValue& value, Record& record) {
  { readSignedRecord(value, record) } -> std::same_as<status>;
};

// Checks an envelope against the verification key and reads its payload into the
// destination. The destination changes only on success: nothing of a payload that
// fails any step reaches it.
template <signedRecord Record>
status decodeSigned(std::string_view payloadText, std::string_view signatureText,
                    std::string_view keyText, std::size_t limit, Record& destination) {
  auto value = verifiedSignedJSON(payloadText, signatureText, keyText, limit);
  if (!value) return fail(std::move(value.error()));
  Record decoded{};
  if (auto read = readSignedRecord(*value, decoded); !read) return read;
  destination = std::move(decoded);
  return {};
}

}  // namespace talvek
