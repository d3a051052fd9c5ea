#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/json_record.h"
#include "online/online_actions.h"
#include "online/online_request.h"
#include "online/support_settings.h"
#include "updater/pos_updater.h"
#include "updater/queued_update.h"
#include "updater/release_manifest.h"

namespace talvek {

// The release manifest as the online service serves it.
status readEnvelope(const jsonValue& value, updateEnvelope& envelope);

inline constexpr std::string_view supportSettingsPath = "/v3/config/POS";
inline constexpr std::string_view notCheckedMessage = "Not checked yet";
inline constexpr std::string_view currentVersionMessage = "You have the current POS version.";
inline constexpr std::string_view syncText = "Local only \u00b7 device sync is not enabled";

// Talks to the online service for one workspace: the support settings and their cache,
// the online check and the report the interface reads. Lock order: fetch_, then mu_,
// then the updater's own; the network is used with fetch_ held but never mu_.
class onlineClient final : public onlineActions {
 public:
  onlineClient(std::filesystem::path workspace, onlineService service, std::string keyText);
  onlineClient(const onlineClient&) = delete;
  onlineClient& operator=(const onlineClient&) = delete;

  // Gives the client the updater that receives the results of update checks; the
  // updater must outlive the client or be detached (nullptr) first.
  void attachUpdater(posUpdater* updater);

  // The support settings in force: the cache verified again, or the defaults.
  supportSettings support() const;
  // Fetches and verifies the support settings and replaces the cache with them; any
  // failure leaves the cache as it was, silently.
  void refreshSupport();
  // The WhatsApp link to the support contact.
  std::string supportURL() const override;
  // The support settings, then with `updates` the release manifest; checks never
  // overlap. `manual`: a person asked for it.
  void check(bool updates, bool manual) override;
  // The online-state report, members sorted.
  jsonValue state() override;
  // Ends requests in progress at once and makes later ones fail; for shutdown.
  void stop() { stop_.request_stop(); }

 private:
  const std::filesystem::path workspace_;
  onlineService service_;
  const std::string keyText_;
  std::stop_source stop_;

  std::mutex fetch_;
  std::mutex mu_;  // guards the members below
  std::string updateMessage_{notCheckedMessage};
  posUpdater* updater_ = nullptr;
  std::optional<releaseInfo> update_;
  std::string checked_;
};

// The online client of a workspace with this build's service, trust and key.
std::shared_ptr<onlineClient> newOnline(const std::filesystem::path& workspace);

// The WhatsApp click-to-chat link for a number, with the prefilled message.
std::string whatsappLink(std::string_view number);

}  // namespace talvek
