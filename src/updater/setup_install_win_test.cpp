#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/zip_fixture.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "platform/update_process.h"
#include "updater/setup_install.h"
#include "updater/setup_rollback.h"
#include "updater/setup_sample_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// Without TALVEK_BINARY_DIR the programs are looked for in bin under the current folder.
fs::path testProgram(const std::string& name) {
  return fs::path(platform::environmentVariable("TALVEK_BINARY_DIR").value_or(".")) / "bin" /
         (name + ".exe");
}

std::string packageCheck(const std::string& version) {
  return "0\n{\"commercial\":true,\"ok\":true,\"version\":\"" + version + "\"}\n";
}

// An installed 6.6.0, the update cache, and the files that the stand-in setup program
// (test_tools/setup_double.c) installs: a launcher whose package check answers as
// "double.txt" says, and a package file.
class setupRun : public testing::Test {
 protected:
  void SetUp() override {
    // The program's own bytes serve as the setup, so the signed release describes a file that can
    // really be started.
    setup = platform::readBytes(testProgram("setup_double"));
    ASSERT_FALSE(setup.empty()) << "the setup double is not built";
    fs::create_directories(root / "_internal");
    fs::create_directories(cache);
    fs::create_directories(payload / "_internal");
    platform::writeBytes(root / "TALVEK POS.exe", "launcher 6.6.0");
    platform::writeBytes(root / "_internal" / "core.fpk", "core 6.6.0");
    fs::copy_file(testProgram("stage_launcher_double"), payload / "TALVEK POS.exe");
    platform::writeBytes(payload / "_internal" / "core.fpk", "core 6.7.0");
    // This answer makes the package check of the new launcher report 6.7.0, the version that
    // install signs the release for.
    platform::writeBytes(payload / "double.txt", packageCheck("6.7.0"));
  }

  void control(const std::string& text) { platform::writeBytes(cache / "setup-double.txt", text); }

  // Puts the setup, bare or zipped, in a file and installs it over root; gives the error text, or
  // an empty string on success. Tests call it repeatedly, so the progress list is cleared for each
  // call.
  std::string install(const std::string& format = "inno-setup",
                      std::chrono::milliseconds limit = setupRunLimit) {
    const std::string transport =
        format == "inno-setup"
            ? setup
            : zipFixture::buildZip({{.name = "TALVEK POS Setup.exe", .data = setup}}).bytes;
    platform::writeBytes(folder / "release.download", transport);
    auto opened = platform::openForReading(folder / "release.download");
    EXPECT_TRUE(opened);
    if (!opened) return "cannot open the transport";
    reported.clear();
    auto done = installSameSetup(
        {.root = platform::utf8FromPath(root)}, cache,
        signedSetupRelease(format, setup, transport, "6.7.0"), *opened,
        [&](std::string_view, int percent) { reported.push_back(percent); }, {.runLimit = limit});
    return done ? "" : done.error().text;
  }

  // A missing file reads as a word, so a comparison reports it as a difference instead of failing
  // in the read.
  std::string text(const fs::path& path) const {
    return fs::exists(path) ? platform::readBytes(path) : "missing";
  }

  void expectPreviousInstallation() const {
    EXPECT_EQ(text(root / "TALVEK POS.exe"), "launcher 6.6.0");
    EXPECT_EQ(text(root / "_internal" / "core.fpk"), "core 6.6.0");
  }

  // Declared before the paths because members are initialised in this order and the three paths
  // are built from it.
  platform::testFolder folder;
  fs::path root = folder / "TALVEK POS";  // a space: the install root argument is quoted
  fs::path cache = folder / "cache";
  fs::path payload = folder / "payload";
  std::string setup;
  std::vector<int> reported;
};

TEST_F(setupRun, InstallsOverTheRootAndTheKeptInstallationRollsBack) {
  const std::string launcherDigest = sha256Hex(platform::readBytes(payload / "TALVEK POS.exe"));
  const std::string helperDigest = sha256Hex("launcher 6.6.0");
  for (const char* format : {"inno-setup", "inno-setup-zip"}) {
    SCOPED_TRACE(format);
    control("install\n" + platform::utf8FromPath(payload) + "\n6.7.0 " + launcherDigest + " " +
            helperDigest);
    ASSERT_EQ(install(format), "");
    EXPECT_EQ(reported, (std::vector<int>{8, 25, 80}));
    EXPECT_EQ(text(cache / "TALVEK POS Setup.exe"), setup);

    // Started hidden with the unattended arguments, the root in quotes, in the update cache.
    std::vector<std::string> run;
    std::istringstream lines(text(cache / "setup-run.txt"));
    for (std::string line; std::getline(lines, line);) run.push_back(line);
    ASSERT_EQ(run.size(), 3u);
    EXPECT_EQ(run[0], "\"" + platform::utf8FromPath(cache / "TALVEK POS Setup.exe") +
                          "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /POSUPDATE=1 \"/DIR=" +
                          platform::utf8FromPath(root) + "\"");
    EXPECT_TRUE(fs::equivalent(platform::pathFromUTF8(run[1]), cache));
    EXPECT_EQ(run[2], "0");  // SW_HIDE

    EXPECT_EQ(text(root / "_internal" / "core.fpk"), "core 6.7.0");
    EXPECT_TRUE(setupRecoveryIdentity(root, {.version = "6.7.0"}, helperDigest, launcherDigest));
    ASSERT_TRUE(rollbackSetupUpdate(root));
    expectPreviousInstallation();
    // The files of the undone install are not lost: the rollback leaves them under the stage
    // folder.
    EXPECT_EQ(text(root / ".talvek-update-stage" / "failed-setup-_internal" / "core.fpk"),
              "core 6.7.0");
    // What the setup kept is back in place; the next run starts from a clean root.
    fs::remove_all(root / ".talvek-setup-backup");
    fs::remove_all(root / ".talvek-update-stage");
  }
}

TEST_F(setupRun, FailedRunsAreReported) {
  struct row {
    const char* what;
    std::string control;
    std::chrono::milliseconds limit;
    std::string error;
    bool installed;
  } rows[] = {
      {"a failing setup", "exit 5", setupRunLimit,
       "Setup did not complete: the setup ended with exit code 5", false},
      {"a setup that never ends", "hang", std::chrono::seconds(3),
       "Setup did not complete: the setup did not finish in time and was stopped", false},
      {"a launcher of another version", "install\n" + platform::utf8FromPath(payload) + "\n",
       setupRunLimit, "The new application version or integrity is invalid.", true},
  };
  // The launcher now answers 6.6.0 for a 6.7.0 release, which matters only for the row whose setup
  // really installs it.
  platform::writeBytes(payload / "double.txt", packageCheck("6.6.0"));
  // The order matters: the last row replaces the files in root, while the first two expect the
  // previous installation to be intact.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    control(r.control);
    EXPECT_EQ(install("inno-setup", r.limit), r.error);
    if (r.installed) {
      EXPECT_EQ(reported, (std::vector<int>{8, 25, 80}));
      EXPECT_EQ(text(root / "_internal" / "core.fpk"), "core 6.7.0");
    } else {
      // A failed run returns before the report of 80, so the installed launcher is not checked.
      EXPECT_EQ(reported, (std::vector<int>{8, 25}));
      expectPreviousInstallation();
    }
  }
}

// An Inno setup hands the install to a second program of its own: the run lasts until
// that one has ended too, and the time limit ends both.
TEST_F(setupRun, TheTimeLimitEndsEveryProcessOfTheSetup) {
  for (const char* how : {"wait write", "handoff write"}) {
    SCOPED_TRACE(how);
    // Files left by the previous pass would otherwise be taken for the process id and output of
    // this one.
    fs::remove(cache / "setup-writer-pid.txt");
    fs::remove(cache / "setup-writer.txt");
    control(how);
    EXPECT_EQ(install("inno-setup", std::chrono::seconds(3)),
              "Setup did not complete: the setup did not finish in time and was stopped");
    expectPreviousInstallation();
    const std::string pid = text(cache / "setup-writer-pid.txt");
    ASSERT_NE(pid, "missing") << "the setup's second process did not start";
    const auto written = fs::file_size(cache / "setup-writer.txt");
    // Content shows that the second process was really writing, so an unchanged size after the
    // pause means it was stopped, not that it never began.
    EXPECT_GT(written, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(fs::file_size(cache / "setup-writer.txt"), written) << "still written to";
    auto writer = platform::updateProcessImage(static_cast<std::uint32_t>(std::stoul(pid)));
    // Either the lookup by id fails or the process has already ended; the zero wait only asks for
    // its state.
    EXPECT_TRUE(!writer ||
                platform::waitForProcessEnd(*writer, std::chrono::milliseconds(0)).value_or(false))
        << "the setup's second process still runs";
  }
}

TEST_F(setupRun, ASetupThatExitsBeforeItsSecondProcessIsWaitedFor) {
  control("handoff install\n" + platform::utf8FromPath(payload));
  // Had the wait ended with the first process, the launcher check could run before the payload was
  // in place.
  EXPECT_EQ(install(), "");
  EXPECT_EQ(text(root / "_internal" / "core.fpk"), "core 6.7.0");
}

}  // namespace
}  // namespace talvek
