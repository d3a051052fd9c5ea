/*
 * Turns a signed support envelope into the contact details to show, with this build's own values
 * to fall back on. Cached text is parsed into an envelope, and verifiedSupport then checks the
 * signature, the payload's identity and its date before it looks at single settings. Failures have
 * two levels: a bad envelope or payload refuses the whole document, while a bad setting just keeps
 * its default. cachedSupport verifies again on each call and answers any failure with the
 * defaults.
 */
#include "online/support_settings.h"

#include <algorithm>
#include <optional>

#include "base/build_info.h"
#include "base/clock.h"
#include "base/signed_envelope.h"
#include "base/trim_space.h"
#include "platform/file.h"

namespace talvek {
namespace {

// 300,000 ms, which allows for a PC clock that runs a little behind. A payload dated exactly this
// far ahead passes; one millisecond more is refused.
constexpr std::int64_t updatedSlackMillis = 5 * 60 * 1000;
// An envelope is at most twice the payload limit plus its signature and a little JSON.
constexpr std::size_t cacheLimit = 2 * supportPayloadLimit + 1024;

// Compares ranges directly, so the locale plays no part and a negative char is simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// `^\+?[0-9 ()-]{5,30}$`, then the digits alone must be 5 to 15: the digits, or none.
std::optional<std::string> acceptedNumber(std::string_view text) {
  // Drops one plus; a second one reaches the loop and is refused. The length counts what is left:
  // "+44 (20) 7946-0958" measures 17 and yields 442079460958.
  std::string_view rest = text.starts_with('+') ? text.substr(1) : text;
  if (rest.size() < 5 || rest.size() > 30) return std::nullopt;
  std::string digits;
  for (char c : rest) {
    if (isDigit(c)) {
      digits.push_back(c);
    } else if (c != ' ' && c != '(' && c != ')' && c != '-') {
      return std::nullopt;
    }
  }
  // The length test is not enough: "+1 (2) 3-4" has 9 characters after the plus but only 4 digits.
  if (digits.size() < 5 || digits.size() > 15) return std::nullopt;
  return digits;
}

// `^#[a-fA-F0-9]{6}$`.
bool acceptedAccent(std::string_view text) {
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

std::optional<std::string> settingText(const jsonObject& settings, std::string_view key) {
  // A value of another type counts as absent, so a number sent as a JSON integer keeps the
  // default.
  auto found = settings.find(std::string(key));
  if (found == settings.end() || !found->second.is_string()) return std::nullopt;
  return found->second.get<std::string>();
}

}  // namespace

supportSettings defaultSupport() {
  return {supportNumber, supportName, std::string(defaultAccent)};
}

jsonValue supportJSON(const supportSettings& settings) {
  return {{"accent", settings.accent}, {"name", settings.name}, {"number", settings.number}};
}

status readEnvelope(const jsonValue& value, supportEnvelope& envelope) {
  return readJSONRecord(value, {{"config", envelope.config}, {"sig", envelope.sig}});
}

std::string envelopeText(const supportEnvelope& envelope) {
  return jsonText(nlohmann::json{{"config", envelope.config}, {"sig", envelope.sig}});
}

status readSignedRecord(const jsonValue& value, supportPayload& payload) {
  return readJSONRecord(value, {{"purpose", payload.purpose},
                                {"v", payload.v},
                                {"product", payload.product},
                                {"revision", payload.revision},
                                {"updated", payload.updated},
                                {"settings", payload.settings}});
}

result<supportSettings> verifiedSupport(std::string_view payloadText,
                                        std::string_view signatureText, std::string_view keyText,
                                        std::chrono::system_clock::time_point now) {
  supportPayload payload;
  if (auto decoded =
          decodeSigned(payloadText, signatureText, keyText, supportPayloadLimit, payload);
      !decoded) {
    return fail(decoded.error());
  }
  // The fields start empty or zero, so a payload that leaves out purpose or v is refused here. The
  // date has no age limit: an old cached document still passes.
  if (payload.purpose != "talvek-public-config" || payload.v != 2 ||
      payload.product != productCode || payload.revision < 0 || payload.updated < 0 ||
      payload.updated > unixMillis(now) + updatedSlackMillis) {
    return fail("invalid POS support settings");
  }
  supportSettings settings = defaultSupport();
  if (auto number = settingText(payload.settings, "whatsappNumber")) {
    if (auto digits = acceptedNumber(*number)) settings.number = std::move(*digits);
  }
  if (auto name = settingText(payload.settings, "whatsappName")) {
    std::string_view trimmed = trimSpace(*name);
    // Counts bytes after trimming, so a name in multi-byte characters reaches the limit before 200
    // characters.
    if (!trimmed.empty() && trimmed.size() <= 200) settings.name = std::string(trimmed);
  }
  if (auto accent = settingText(payload.settings, "accentColor")) {
    if (acceptedAccent(*accent)) settings.accent = *accent;
  }
  return settings;
}

supportSettings cachedSupport(const std::filesystem::path& workspace, std::string_view keyText) {
  auto opened = platform::openForReading(workspace / supportCacheName);
  if (!opened) return defaultSupport();
  std::string text;
  char buffer[16384];
  // Bounds the memory used for an oversized file: text can pass cacheLimit by at most one buffer,
  // and parseJSON is given the same limit.
  while (text.size() <= cacheLimit) {
    auto n = opened->read(buffer);
    if (!n) return defaultSupport();
    if (*n == 0) break;
    text.append(buffer, *n);
  }
  auto parsed = parseJSON(text, cacheLimit);
  supportEnvelope envelope;
  // The order matters: parsed may be dereferenced only once it is known to hold a value.
  if (!parsed || !readEnvelope(*parsed, envelope)) return defaultSupport();
  auto verified = verifiedSupport(envelope.config, envelope.sig, keyText);
  return verified ? std::move(*verified) : defaultSupport();
}

}  // namespace talvek
