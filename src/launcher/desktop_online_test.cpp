/*
 * Drives a real online client purely through the bridge's functions, with both service addresses
 * on a local port where no server is expected.
 */
#include "launcher/desktop_online.h"

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "platform/test_support.h"

namespace talvek {
namespace {

TEST(DesktopOnline, TheBridgeServicesReachTheOnlineClient) {
  platform::testFolder workspace;
  onlineService nowhere;
  nowhere.primary = nowhere.fallback = "https://127.0.0.1:1";
  auto online = std::make_shared<onlineClient>(workspace.path(), nowhere, updatePublicKey);
  bridgeServices services;
  cleanupStack cleanups;
  addOnlineServices(online, services, cleanups);

  ASSERT_TRUE(services.onlineState && services.onlineCheck && services.supportURL);
  EXPECT_EQ(services.onlineState()["update_message"], "Not checked yet");
  // The state is read right after this call, so the check has to record its failure before it
  // returns.
  services.onlineCheck(true, true);
  EXPECT_EQ(services.onlineState()["update_message"], onlineUnreachableMessage);
  EXPECT_EQ(services.supportURL(), whatsappLink(supportNumber));
  cleanups.runAll();
}

}  // namespace
}  // namespace talvek
