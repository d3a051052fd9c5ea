/*
 * Checks the answers of desktopExternalLink with a recording opener in place of the system's. The
 * fixture swaps the opener in before each case and puts the old one back afterwards; the working
 * flag decides whether it reports success.
 */
#include "desktop/external_links.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace talvek {
namespace {

// Puts a stand-in into the process-wide opener slot for one case.
class ExternalLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = openExternal();
    // The lambda points into this fixture, so it must not stay in the slot after the test;
    // TearDown restores the saved opener.
    openExternal() = [this](const std::string& url) -> status {
      // Recorded before the failure check, so failing rows also show exactly one attempt.
      opened.push_back(url);
      // This text is absent from the expected answers, which name the link instead of the opener's
      // error.
      if (!working) return fail("The system cannot find the file specified.");
      return {};
    };
  }
  void TearDown() override { openExternal() = saved; }

  externalOpener saved;
  std::vector<std::string> opened;
  bool working = true;
};

TEST_F(ExternalLinks, AnswersWhetherTheHandlerStarted) {
  const std::string support = "https://wa.me/15550100?text=Hello+from+TALVEK+POS";
  supportLink supportURL = [&] { return support; };
  struct row {
    const char* action;
    bool working;
    nlohmann::json answer;
  };
  const row rows[] = {
      {"desktop-website", true, {{"ok", true}, {"result", {{"opened", true}}}}},
      {"desktop-website", false, {{"ok", false}, {"error", "Could not open TALVEK website."}}},
      {"desktop-support", true, {{"ok", true}, {"result", {{"opened", true}}}}},
      {"desktop-support", false, {{"ok", false}, {"error", "Could not open WhatsApp support."}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.action) + (r.working ? " working" : " failing"));
    working = r.working;
    opened.clear();
    EXPECT_EQ(nlohmann::json(desktopExternalLink(r.action, supportURL)), r.answer);
    ASSERT_EQ(opened.size(), 1u);
    if (std::string_view(r.action) == "desktop-support") {
      EXPECT_EQ(opened[0], support);
    } else {
      // The website address belongs to the build, so just its scheme is checked.
      EXPECT_TRUE(opened[0].starts_with("https://")) << opened[0];
    }
  }
}

TEST_F(ExternalLinks, SupportWithoutAnOnlineClientOpensNothing) {
  // nullptr becomes an empty supportLink, which is refused before the opener is reached.
  EXPECT_EQ(nlohmann::json(desktopExternalLink("desktop-support", nullptr)),
            nlohmann::json({{"ok", false}, {"error", "WhatsApp support is not available."}}));
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace talvek
