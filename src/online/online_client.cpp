/*
 * Fetches the support settings and the release manifest, keeps only what verifies against the key,
 * and reports the outcome. A check stamps its time, refreshes the support cache on disk and, when
 * updates are wanted, fetches the manifest and hands the result to the attached updater. Support
 * settings are not held in memory: they are read back through the cache, while the offer, message
 * and time are fields shared under mu_.
 */
#include "online/online_client.h"

#include <chrono>

#include "base/build_info.h"
#include "base/clock.h"
#include "base/nonce.h"
#include "platform/file.h"
#include "platform/local_clock.h"
#include "updater/release_version.h"

namespace talvek {
namespace {

constexpr std::string_view supportMessage = "Hello TALVEK Support, I need help with TALVEK POS.";

// Query escaping: letters, digits and "-_.~" stay, a space becomes "+", any other byte
// "%XX".
std::string queryEscape(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      // The high four bits pick the first digit and the low four the second: a comma, byte 0x2C,
      // gives 2 and 12, so "%2C". The unsigned char keeps bytes above 127 from becoming negative
      // indexes.
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

// Writes the envelope to a new 0600 file beside the cache and renames it over the
// cache; the temporary file never stays behind.
status replaceSupportCache(const std::filesystem::path& workspace, const std::string& text) {
  auto nonce = newNonce();
  if (!nonce) return fail(nonce.error());
  auto cache = workspace / supportCacheName;
  auto temporary = workspace / (std::string(supportCacheName) + "." + *nonce + ".tmp");
  auto created = platform::createNewFile(temporary);
  if (!created) return fail(created.error());
  // done keeps the first failure and later steps are skipped, except close, which runs regardless.
  // A close error counts too, so the rename happens only once the whole text is written, flushed
  // and closed.
  status done = created->write(text);
  if (done) done = created->flush();
  status closed = created->close();
  if (done && !closed) done = closed;
  if (done) done = platform::renameReplacing(temporary, cache);
  if (!done) (void)platform::removeFile(temporary);
  return done;
}

std::string nowRFC3339() { return platform::localRFC3339(std::chrono::system_clock::now()); }

}  // namespace

status readEnvelope(const jsonValue& value, updateEnvelope& envelope) {
  return readJSONRecord(value, {{"manifest", envelope.manifest}, {"sig", envelope.sig}});
}

onlineClient::onlineClient(std::filesystem::path workspace, onlineService service,
                           std::string keyText)
    : workspace_(std::move(workspace)), service_(std::move(service)), keyText_(std::move(keyText)) {
  // Set in the body because stop_ is declared after service_ and is not yet built when service_ is
  // initialised. Requests made with service_ then share the token that stop() triggers.
  service_.stop = stop_.get_token();
}

// The updater is called only with mu_ held, so once this returns the client no longer uses the
// previous one.
void onlineClient::attachUpdater(posUpdater* updater) {
  std::lock_guard lock(mu_);
  updater_ = updater;
}

supportSettings onlineClient::support() const { return cachedSupport(workspace_, keyText_); }

void onlineClient::refreshSupport() {
  supportEnvelope envelope;
  // The envelope is cached whole, signature included, so that support() can verify it again on
  // each read.
  if (!onlineRequest(service_, supportSettingsPath, std::nullopt, envelope)) return;
  if (!verifiedSupport(envelope.config, envelope.sig, keyText_)) return;
  (void)replaceSupportCache(workspace_, envelopeText(envelope));
}

std::string onlineClient::supportURL() const { return whatsappLink(support().number); }

void onlineClient::check(bool updates, bool manual) {
  std::lock_guard fetching(fetch_);
  {
    // Stamped in its own short lock, so state() can show the new time while the requests below are
    // still waiting.
    std::lock_guard lock(mu_);
    checked_ = nowRFC3339();
  }
  refreshSupport();
  if (!updates) return;

  updateEnvelope envelope;
  // Folds a failed request and a failed verification into one result, giving both the same failure
  // path below.
  result<updatePayload> verified = [&]() -> result<updatePayload> {
    if (auto fetched = onlineRequest(service_, updateManifestPath, std::nullopt, envelope);
        !fetched) {
      return fail(fetched.error());
    }
    return verifiedUpdate(envelope.manifest, envelope.sig, keyText_,
                          std::chrono::system_clock::now());
  }();

  std::lock_guard lock(mu_);
  checked_ = nowRFC3339();
  if (!verified) {
    // The release of an earlier successful check stays on offer.
    updateMessage_ = verified.error().text;
    if (updater_) updater_->checkFailed(verified.error());
    return;
  }
  // The old offer is dropped first, so a verified manifest with no release, or one that is equal,
  // older or not comparable, withdraws it.
  update_.reset();
  updateMessage_ = currentVersionMessage;
  const auto& offered = verified->release;
  if (offered) {
    if (auto newer = compareVersion(offered->version, version); newer && *newer == 1) {
      update_ = offered;
      updateMessage_ = "Version " + offered->version + " is available.";
    }
  }
  // Runs with mu_ held: an updater that called state() from here on the same thread would
  // deadlock. The envelope is local, so the updater must copy what it keeps of it.
  if (updater_) updater_->consider(envelope.manifest, envelope.sig, update_, manual);
}

jsonValue onlineClient::state() {
  // Read before mu_ is taken, as it goes to the cache file and verifies a signature, which need
  // not hold up a check.
  jsonValue supportRecord = supportJSON(support());
  std::lock_guard lock(mu_);
  jsonValue report = {{"available_version", update_ ? update_->version : std::string()},
                      {"checked_at", checked_},
                      {"product", productCode},
                      {"support", std::move(supportRecord)},
                      {"sync", syncText},
                      {"update_message", updateMessage_}};
  if (updater_) report["updater"] = progressJSON(updater_->state());
  return report;
}

std::shared_ptr<onlineClient> newOnline(const std::filesystem::path& workspace) {
  return std::make_shared<onlineClient>(workspace, onlineService{}, updatePublicKey);
}

std::string whatsappLink(std::string_view number) {
  return std::string(whatsappURL) + "/" + std::string(number) +
         "?text=" + queryEscape(supportMessage);
}

}  // namespace talvek
