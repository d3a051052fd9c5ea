#include "online/online_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "base/base64.h"
#include "base/build_info.h"
#include "base/clock.h"
#include "base/envelope_signing.h"
#include "base/signature_fixture.h"
#include "platform/http_client.h"
#include "platform/http_services_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using namespace std::chrono_literals;
using platform::readBytes;
using platform::writeBytes;

// One pair serves both sides: the documents are signed with its seed and client() passes its
// public key. With different pairs no document would verify.
const ed25519KeyPair& clientSigner() {
  static const ed25519KeyPair pair = testKeyPair("online client signer");
  return pair;
}

// The number is written with a plus sign and spaces on purpose; the tests expect the settings to
// hold digits only. The time can be moved to make a correctly signed document unacceptable.
std::string supportDocument(const std::string& name, std::int64_t updated = nowUnixMillis()) {
  nlohmann::json payload = {{"purpose", "talvek-public-config"},
                            {"v", 2},
                            {"product", "POS"},
                            {"revision", 3},
                            {"updated", updated},
                            {"settings",
                             {{"whatsappNumber", "+1 555 010 9999"},
                              {"whatsappName", name},
                              {"accentColor", "#112233"}}}};
  return envelopeJSON("config", *signPayload(payload.dump(), clientSigner().seed));
}

// issued also serves as the publication time, so one argument ages the whole manifest. Nothing
// here downloads the release; its digest, size and address only have to pass verification.
std::string manifestDocument(const std::string& releaseVersion,
                             std::int64_t issued = nowUnixMillis()) {
  nlohmann::json payload = {{"purpose", "talvek-update"},
                            {"v", 1},
                            {"product", "POS"},
                            {"platform", platformCode},
                            {"issued", issued},
                            {"release",
                             {{"version", releaseVersion},
                              {"sha256", std::string(64, 'a')},
                              {"bytes", 4096},
                              {"url", "https://downloads.example.com/pos.zip"},
                              {"required", false},
                              {"published", issued}}}};
  return envelopeJSON("manifest", *signPayload(payload.dump(), clientSigner().seed));
}

// A version newer than this build's.
std::string newerVersion() {
  // Adds one to the number before the first dot, so "3.4.1" gives "4.0.0". The tests then keep
  // working when the build's version rises.
  std::string current = version;
  return std::to_string(std::stoi(current.substr(0, current.find('.'))) + 1) + ".0.0";
}

// Writes each call down as one line of text, so a single comparison covers which method ran, the
// offered version, the manual flag and whether the manifest text arrived.
struct recordingUpdater : posUpdater {
  std::vector<std::string> calls;
  void consider(std::string_view manifest, std::string_view,
                const std::optional<releaseInfo>& newer, bool manual) override {
    calls.push_back("consider " + std::string(newer ? newer->version : "none") +
                    (manual ? " manual" : "") + (manifest.empty() ? " without manifest" : ""));
  }
  void checkFailed(const error& failure) override { calls.push_back("failed " + failure.text); }
  // A fixed answer, matched word for word by the JSON expected in the update test. The last text
  // is empty, and that JSON has no member for it.
  updateProgress state() override {
    return {"current", "", 0, 0, "You have the current POS version.", ""};
  }
};

class OnlineClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Services that are unavailable skip the test, while services that tried to start and failed
    // make it fail. The skip returns at once, so the certificate below is read only when there is
    // one.
    if (!services_.unavailable.empty()) GTEST_SKIP() << services_.unavailable;
    ASSERT_EQ(services_.failed, "");
    roots_ = *platform::http_detail::readTrustedRoots(services_.ca);
  }

  // A folder on nginx that answers like the online service.
  struct site {
    std::filesystem::path folder;
    std::string address;
    void serveSupport(const std::string& document) const {
      std::filesystem::create_directories(folder / "v3/config");
      writeBytes(folder / "v3/config/POS", document);
    }
    void serveManifest(const std::string& document) const {
      // The path starts with a slash, and joining an absolute path would discard the folder;
      // dropping the first character keeps the file inside it.
      std::filesystem::create_directories((folder / updateManifestPath.substr(1)).parent_path());
      writeBytes(folder / updateManifestPath.substr(1), document);
    }
  };
  site newSite() {
    auto [folder, address] = services_.servedFolder();
    return {folder, address};
  }

  // Leaves the stop token alone: the onlineClient constructor sets it, and tests that call
  // onlineRequest directly need none.
  onlineService service(std::string primary, std::string fallback) const {
    onlineService s;
    s.primary = std::move(primary);
    s.fallback = std::move(fallback);
    s.trustedRoots = roots_;
    return s;
  }

  // Clients made in one test share its workspace, so a later one sees the cache an earlier one
  // left.
  std::unique_ptr<onlineClient> client(const onlineService& s) {
    return std::make_unique<onlineClient>(workspace_.path(), s,
                                          base64StdEncode(clientSigner().publicKey));
  }

  platform::httpTestServices services_ = platform::httpTestServices::load();
  std::string roots_;
  platform::testFolder workspace_;
};

TEST_F(OnlineClient, SupportSettingsAreFetchedVerifiedAndCached) {
  auto primary = newSite();
  primary.serveSupport(supportDocument("Shop Help"));
  auto online = client(service(primary.address, primary.address));

  // Nothing has been fetched yet, so there is no cache and the defaults apply.
  EXPECT_EQ(online->support(), defaultSupport());
  online->check(false, false);
  const supportSettings fetched{"15550109999", "Shop Help", "#112233"};
  EXPECT_EQ(online->support(), fetched);
  // A single name shows that the temporary file was renamed and not left beside the cache.
  EXPECT_EQ(workspace_.names(), std::vector<std::string>{"licence-config.json"});
  // The cache is rebuilt from the parsed envelope, yet has to match the served document byte for
  // byte.
  EXPECT_EQ(readBytes(workspace_.path() / "licence-config.json"),
            readBytes(primary.folder / "v3/config/POS"));
  EXPECT_EQ(online->supportURL(),
            std::string(whatsappURL) +
                "/15550109999?text=Hello+TALVEK+Support%2C+I+need+help+with+TALVEK+POS.");

  // A document that does not verify leaves the cache as it was.
  primary.serveSupport(supportDocument("From the future", nowUnixMillis() + 600'000));
  // 600'000 milliseconds put the document ten minutes ahead of the clock, which verification
  // refuses although the signature is good.
  online->check(false, false);
  EXPECT_EQ(online->support(), fetched);
  // Here config is a number and sig is absent, so the reply is valid JSON but not an envelope.
  primary.serveSupport("{\"config\": 1}");
  online->check(false, false);
  EXPECT_EQ(online->support(), fetched);
  EXPECT_EQ(workspace_.names(), std::vector<std::string>{"licence-config.json"});

  // The cache is verified on every read: changed by hand, it counts for nothing.
  auto cache = workspace_.path() / "licence-config.json";
  auto envelope = nlohmann::json::parse(readBytes(cache));
  auto tampered = envelope;
  // Dropping one character leaves valid JSON whose text no longer matches its signature. The case
  // after it is not JSON at all; both must end in the defaults, not in an error.
  tampered["config"] = envelope["config"].get<std::string>().substr(1);
  writeBytes(cache, tampered.dump());
  EXPECT_EQ(online->support(), defaultSupport());
  writeBytes(cache, "{not json");
  EXPECT_EQ(online->support(), defaultSupport());
  EXPECT_EQ(online->state()["support"], supportJSON(defaultSupport()));
}

TEST_F(OnlineClient, ACacheThatCannotBeReplacedLeavesNoTemporaryFile) {
  auto primary = newSite();
  primary.serveSupport(supportDocument("Shop Help"));
  // The cache's name is taken by a folder: the rename fails.
  std::filesystem::create_directories(workspace_.path() / "licence-config.json" / "inside");
  auto online = client(service(primary.address, primary.address));
  online->refreshSupport();
  // Only the folder is left, so the temporary file was removed after the failed rename.
  EXPECT_EQ(workspace_.names(), std::vector<std::string>{"licence-config.json"});
  EXPECT_EQ(online->support(), defaultSupport());
}

TEST_F(OnlineClient, UpdateChecksReportTheOfferAndHandItToTheUpdater) {
  auto primary = newSite();
  primary.serveSupport(supportDocument("Shop Help"));
  auto online = client(service(primary.address, primary.address));
  recordingUpdater updater;

  // The report before the first check: no time, no offer, and no updater member until one is
  // attached.
  auto report = online->state();
  EXPECT_EQ(report["update_message"], "Not checked yet");
  EXPECT_EQ(report["checked_at"], "");
  EXPECT_EQ(report["available_version"], "");
  EXPECT_FALSE(report.contains("updater"));
  online->attachUpdater(&updater);

  struct row {
    const char* name;
    std::string document;  // empty: none served
    bool manual;
    std::string message;
    std::string available;
    std::string call;
  };
  const std::string newer = newerVersion();
  // The rows share one client and depend on their order. "newer" sets an offer, "expired" (25
  // hours old) fails but keeps it, "current" clears it, and "missing" fails with nothing left to
  // keep.
  const row rows[] = {
      {"newer", manifestDocument(newer), true, "Version " + newer + " is available.", newer,
       "consider " + newer + " manual"},
      {"expired", manifestDocument(newer, nowUnixMillis() - 25 * 3'600'000), false,
       "invalid or stale POS update manifest", newer,
       "failed invalid or stale POS update manifest"},
      {"current", manifestDocument(version), false, std::string(currentVersionMessage), "",
       "consider none"},
      {"older", manifestDocument("1.0"), false, std::string(currentVersionMessage), "",
       "consider none"},
      {"missing", "", true, std::string(onlineUnreachableMessage), "",
       "failed " + std::string(onlineUnreachableMessage)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Takes away the previous row's manifest, without which "missing" would be served an old one.
    // On the first pass there is no file, and remove then just returns false.
    std::filesystem::remove(primary.folder / updateManifestPath.substr(1));
    if (!r.document.empty()) primary.serveManifest(r.document);
    // Cleared for each row, so the comparison below also proves that a check makes exactly one
    // updater call.
    updater.calls.clear();
    online->check(true, r.manual);
    report = online->state();
    EXPECT_EQ(report["update_message"], r.message);
    EXPECT_EQ(report["available_version"], r.available);
    EXPECT_EQ(updater.calls, std::vector<std::string>{r.call});
  }
  // Position 1 is right after the opening brace, so this member comes first in the text.
  EXPECT_EQ(report.dump().find("\"available_version\""), 1u) << "members sorted";
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"available_version", "checked_at", "product", "support",
                                            "sync", "update_message", "updater"}));
  EXPECT_EQ(report["product"], "POS");
  EXPECT_EQ(report["sync"], "Local only \u00b7 device sync is not enabled");
  EXPECT_EQ(report["support"], supportJSON({"15550109999", "Shop Help", "#112233"}));
  EXPECT_EQ(
      report["updater"].dump(),
      R"({"stage":"current","version":"","downloaded":0,"total":0,"message":"You have the current POS version."})");
  // Accepts a local time with either Z or a numeric offset, as the zone of the test machine is not
  // fixed.
  EXPECT_TRUE(std::regex_match(report["checked_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << report["checked_at"];

  // Without the update part the manifest is not asked for.
  updater.calls.clear();
  // manual is true here to show that it does not bring in the update part by itself.
  online->check(false, true);
  EXPECT_TRUE(updater.calls.empty());
}

TEST_F(OnlineClient, FailedAddressesFallBack) {
  auto good = newSite();
  good.serveSupport(supportDocument("Fallback"));
  // Serves a valid document under another name, so a client that followed the redirect would show
  // that name instead of "Fallback".
  auto moved = newSite();
  moved.serveSupport(supportDocument("Followed a redirect"));
  auto empty = newSite();
  auto port = moved.address.substr(std::string("https://127.0.0.1:").size());
  auto portNumber = port.substr(0, port.find('/'));
  auto movedFolder = port.substr(port.find('/') + 1);

  struct row {
    const char* name;
    std::string primary;
    std::string expectedName;
  };
  const row rows[] = {
      {"primary answers", good.address, "Fallback"},
      {"301 from the primary", services_.faults + "/redirect-to/" + portNumber + "/" + movedFolder,
       "Fallback"},
      {"404 from the primary", empty.address, "Fallback"},
      {"nothing listening", "https://127.0.0.1:1", "Fallback"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Without this, the cache of the row before would supply "Fallback" even if the present
    // request had failed.
    std::filesystem::remove(workspace_.path() / "licence-config.json");
    auto online = client(service(r.primary, good.address));
    online->refreshSupport();
    EXPECT_EQ(online->support().name, r.expectedName);
  }
}

TEST_F(OnlineClient, BodiesUpTo60000BytesAreRead) {
  auto site = newSite();
  // These 26 bytes are padded with 59,974 spaces to reach 60,000, or one more to pass it. Trailing
  // spaces are legal JSON, so only the length can decide between the two.
  const std::string envelope = R"({"manifest":"m","sig":"s"})";
  writeBytes(site.folder / "at-limit", envelope + std::string(60000 - envelope.size(), ' '));
  writeBytes(site.folder / "over-limit", envelope + std::string(60001 - envelope.size(), ' '));
  writeBytes(site.folder / "array", "[]");
  const auto s = service(site.address, site.address);
  struct row {
    const char* path;
    bool accepted;
  };
  for (const row& r : {row{"/at-limit", true}, row{"/over-limit", false}, row{"/array", false}}) {
    SCOPED_TRACE(r.path);
    // Fresh for each row, so an empty manifest after a refusal means that nothing was stored, not
    // that an old value was cleared.
    updateEnvelope read;
    auto got = onlineRequest(s, r.path, std::nullopt, read);
    EXPECT_EQ(bool(got), r.accepted) << (got ? "" : got.error().text);
    EXPECT_EQ(read.manifest, r.accepted ? "m" : "");
    if (!got) {
      // An oversized body and one of the wrong shape give the same message as a server that cannot
      // be reached.
      EXPECT_EQ(got.error().text, onlineUnreachableMessage);
    }
  }
}

TEST_F(OnlineClient, RequestsCarryTheUserAgentAndTheBody) {
  jsonValue seen;
  // The path is empty because the primary address already names the echo page. The last argument
  // is a reader for the reply, here one that accepts any JSON and keeps it.
  auto got = onlineRequest(service(services_.faults + "/echo-headers", services_.faults), "",
                           jsonValue{{"a", 1}}, [&seen](const jsonValue& value) {
                             seen = value;
                             return status{};
                           });
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(seen["user-agent"], userAgent);
  EXPECT_EQ(seen["content-type"], "application/json");
  // The body is sent without spaces: {"a":1} is seven bytes.
  EXPECT_EQ(seen["content-length"], "7");
}

// A primary that never answers takes the whole time-out; state answers meanwhile.
TEST_F(OnlineClient, APrimaryThatNeverAnswersTimesOutWhileStateStaysAnswered) {
  auto good = newSite();
  good.serveSupport(supportDocument("After the time-out"));
  good.serveManifest(manifestDocument(version));
  auto online = client(service(services_.silent, good.address));
  // Atomic because the checking thread writes it while this one reads it.
  std::atomic<bool> done{false};
  std::thread checking([&] {
    online->check(true, false);
    done = true;
  });
  // Time for the check to stamp its start and begin waiting, yet short of the request time-out;
  // the expectation on done fails if that balance is lost.
  std::this_thread::sleep_for(1s);
  auto report = online->state();
  EXPECT_FALSE(done) << "the check should still wait on the primary";
  EXPECT_EQ(report["update_message"], "Not checked yet");
  // The time is already set while the message is still the first one, so the stamp comes before
  // the network is used.
  EXPECT_NE(report["checked_at"], "");
  // The thread refers to local variables, so it must be joined before they go; the second report
  // then shows the finished check.
  checking.join();
  report = online->state();
  EXPECT_EQ(report["update_message"], currentVersionMessage);
  EXPECT_EQ(report["support"]["name"], "After the time-out");
}

TEST_F(OnlineClient, StopEndsARequestInProgress) {
  // Both addresses are silent, so nothing but the stop or the time-outs can end the check.
  auto online = client(service(services_.silent, services_.silent));
  std::thread checking([&] { online->check(true, false); });
  // Gives the thread time to get into its first request, so that the stop interrupts one already
  // under way.
  std::this_thread::sleep_for(500ms);
  online->stop();
  checking.join();
  // The stop also fails the manifest request that follows the support one, and that failure sets
  // this message.
  EXPECT_EQ(online->state()["update_message"], onlineUnreachableMessage);
}

}  // namespace
}  // namespace talvek
