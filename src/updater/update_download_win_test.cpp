#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <thread>

#include "platform/background_mode_win_fixture.h"
#include "updater/update_download_fixture.h"

namespace talvek {
namespace {

using namespace downloadFixture;

// Looks at the background mode of the thread that writes the download, once.
class modeProbingProgress final : public downloadProgress {
 public:
  void resumedAt(std::int64_t) override {}
  void written(std::size_t) override {
    if (!writing) writing = platform::probeThreadMode();
  }
  void verifying() override {}

  std::optional<platform::threadModeProbe> writing;
};

// The download runs in background mode, which ends with it; where the system has no
// background mode (Wine), the download goes ahead at the thread's own priority.
TEST_F(releaseDownload, DownloadsInBackgroundMode) {
  modeProbingProgress probed;
  releaseDownloader downloader(cache, root, keyText(), services.ca);
  auto done = downloader.download({}, envelopeFor(release), release, probed);
  ASSERT_TRUE(done) << done.error().text;
  ASSERT_TRUE(probed.writing);
  auto after = platform::probeThreadMode();
  if (platform::runningUnderWine()) {
    EXPECT_EQ(probed.writing->refusal, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  } else {
    EXPECT_TRUE(probed.writing->background);
    EXPECT_FALSE(after.background);
    EXPECT_EQ(after.refusal, 0u);
  }
  EXPECT_EQ(platform::readBytes(cache / "release.zip"), archive);
}

}  // namespace
}  // namespace talvek
