#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The signed support settings as the online service serves them and the cache keeps
// them: the payload text ("config") and its signature ("sig").
struct supportEnvelope {
  std::string config;
  std::string sig;
};

// The payload of a support envelope.
struct supportPayload {
  std::string purpose;
  std::int64_t v = 0;
  std::string product;
  std::int64_t revision = 0;
  std::int64_t updated = 0;  // Unix milliseconds
  jsonObject settings;
};

// The support contact the interface shows.
struct supportSettings {
  std::string number;  // digits only
  std::string name;
  std::string accent;  // "#rrggbb"

  bool operator==(const supportSettings&) const = default;
};

inline constexpr std::string_view supportCacheName = "licence-config.json";
inline constexpr std::string_view defaultAccent = "#d10101";

// This build's support contact with the default accent colour.
supportSettings defaultSupport();

// {"accent", "name", "number"}.
jsonValue supportJSON(const supportSettings& settings);

// Reads an envelope object (members matched without regard to case, others ignored).
status readEnvelope(const jsonValue& value, supportEnvelope& envelope);
// The envelope as compact JSON, as the service serves it.
std::string envelopeText(const supportEnvelope& envelope);

// For decodeSigned.
status readSignedRecord(const jsonValue& value, supportPayload& payload);

// Verifies a support envelope with the key and checks that it is meant for this product
// and was not updated later than 5 minutes after `now`; then applies each accepted
// setting to the defaults. Errors: those of decodeSigned or "invalid POS support
// settings".
result<supportSettings> verifiedSupport(
    std::string_view payloadText, std::string_view signatureText, std::string_view keyText,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The settings in force from the cache file in the workspace, verified again with the
// key; the defaults when it is missing, unreadable or does not verify.
supportSettings cachedSupport(const std::filesystem::path& workspace, std::string_view keyText);

}  // namespace talvek
