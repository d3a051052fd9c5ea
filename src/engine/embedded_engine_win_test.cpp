#include <gtest/gtest.h>
#include <windows.h>

#include "engine/embedded_engine.h"
#include "engine/embedded_engine_fixture.h"
#include "platform/os_error.h"

namespace talvek::testruntime {
namespace {

// Install roots with the stand-ins for python315.dll and the preloaded libraries.
class EmbeddedEngineLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::quietChildProcessErrors();
    // Wine loads its own zlib1.dll even for a full path unless the program is told to
    // prefer the file (a Wine setting of the probe alone, unknown to Windows).
    const wchar_t native[] = L"native";
    // The size is in bytes and includes the terminating zero, as a REG_SZ value needs: 7 wide
    // characters, 14 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER,
                    L"Software\\Wine\\AppDefaults\\engine_runtime_probe.exe\\DllOverrides",
                    L"zlib1", REG_SZ, native, sizeof native);
  }

  // The libraries' loads and releases and the release of the configuration, in order:
  // "load sqlite3.dll", "free", "unload sqlite3.dll".
  std::vector<std::string> lifetimeEvents() const {
    // "free" is kept among the library events to show that the configuration is released while the
    // libraries are still loaded.
    std::vector<std::string> found;
    for (const nlohmann::json& event : readRecord(recordFile)) {
      if (event[0] == "load" || event[0] == "unload")
        found.push_back(event[0].get<std::string>() + " " + event[1].get<std::string>());
      else if (event[0] == "free")
        found.push_back("free");
    }
    return found;
  }

  testInstallRoot install;
  // Uses the install root above it and is used by the variable below, so the three must stay in
  // this order.
  std::filesystem::path recordFile = install.scratch("record.jsonl");
  platform::scopedVariable recording{"TALVEK_TEST_RUNTIME_RECORD",
                                     platform::utf8FromPath(recordFile)};
};

TEST_F(EmbeddedEngineLibraries, LoadsTheLibrariesInOrderAndReleasesThemLastFirst) {
  // The releases mirror the loads: python315.dll comes first and goes last, with the configuration
  // freed before the first release.
  const std::vector<std::string> withZlib = {
      "load python315.dll",
      "load libcrypto-3.dll",
      "load libffi-8.dll",
      "load libssl-3.dll",
      "load sqlite3.dll",
      "load zlib1.dll",
      "free",
      "unload zlib1.dll",
      "unload sqlite3.dll",
      "unload libssl-3.dll",
      "unload libffi-8.dll",
      "unload libcrypto-3.dll",
      "unload python315.dll",
  };
  const std::vector<std::string> withoutZlib = {
      "load python315.dll",     "load libcrypto-3.dll", "load libffi-8.dll",
      "load libssl-3.dll",      "load sqlite3.dll",     "free",
      "unload sqlite3.dll",     "unload libssl-3.dll",  "unload libffi-8.dll",
      "unload libcrypto-3.dll", "unload python315.dll",
  };
  // The set names the files that addRuntime leaves out; without zlib1.dll the run must still
  // succeed.
  const std::pair<std::set<std::string>, std::vector<std::string>> cases[] = {
      {{}, withZlib}, {{"zlib1.dll"}, withoutZlib},  // optional
  };
  for (const auto& [left, expected] : cases) {
    // The number of events tells the cases apart: 13 with zlib1.dll and 11 without.
    SCOPED_TRACE(expected.size());
    // A fresh root for each case, because copying onto files already there would fail and a
    // zlib1.dll from the case before would remain. The record stays in the fixture's own folder,
    // which the variable names.
    testInstallRoot root;
    root.addRuntime(preparedFolder("complete"), left);
    std::filesystem::remove(recordFile);

    auto run = runProbe(root.root(), {"--data", "workspace"}, "line\n");

    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "line\n");
    EXPECT_EQ(lifetimeEvents(), expected);
  }
}

TEST_F(EmbeddedEngineLibraries, AMissingLibraryIsNamedAndWhatWasLoadedIsReleased) {
  // The system words this message, so the expected text is fetched from it and not written out
  // here.
  const std::string notFound = platform::osError(ERROR_MOD_NOT_FOUND).text;
  struct missingCase {
    std::string missing;
    std::string message;
    std::vector<std::string> events;
  };
  // Without python315.dll nothing has been loaded yet. Without sqlite3.dll the libraries before it
  // in the list are released last first, and zlib1.dll after it is not tried.
  const missingCase cases[] = {
      {"python315.dll", "Could not load the local engine: " + notFound, {}},
      {"sqlite3.dll",
       "Could not load engine library sqlite3.dll: " + notFound,
       {"load python315.dll", "load libcrypto-3.dll", "load libffi-8.dll", "load libssl-3.dll",
        "unload libssl-3.dll", "unload libffi-8.dll", "unload libcrypto-3.dll",
        "unload python315.dll"}},
  };
  for (const missingCase& c : cases) {
    SCOPED_TRACE(c.missing);
    testInstallRoot root;
    root.addRuntime(preparedFolder("complete"), {c.missing});
    std::filesystem::remove(recordFile);

    auto run = runProbe(root.root(), {"--data", "workspace"}, "");

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errorOutput, c.message + "\r\n");
    EXPECT_EQ(lifetimeEvents(), c.events);
    // lifetimeEvents() drops other events, but the full record does not; equal counts show that
    // there were none.
    EXPECT_EQ(readRecord(recordFile).size(), c.events.size());  // and no runtime call
  }
}

TEST_F(EmbeddedEngineLibraries, AMissingRuntimeFolderCannotBeAddedToTheLibraryFolders) {
  // The folder is still empty, as this test adds no runtime, so a plain remove is enough.
  std::filesystem::remove(install.runtimeFolder());

  auto run = runProbe(install.root(), {"--data", "workspace"}, "");

  EXPECT_EQ(run.exitCode, 1);
  // The system's reason follows this text, so only the start is compared.
  EXPECT_TRUE(run.errorOutput.starts_with("Could not configure engine libraries: "))
      << run.errorOutput;
}

}  // namespace
}  // namespace talvek::testruntime
