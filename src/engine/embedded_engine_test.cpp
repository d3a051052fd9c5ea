#include "engine/embedded_engine.h"

#include <gtest/gtest.h>

#include "engine/embedded_engine_fixture.h"

namespace talvek::testruntime {
namespace {

using nlohmann::json;

#ifdef _WIN32
// These names must match the ones the platform's runEmbeddedEngine uses, as the search paths and
// error messages contain them.
const std::string runtimeLibrary = "python315.dll";
const std::string stdlibArchive = "python315.zip";
#else
const std::string runtimeLibrary = "libpython3.11.so.1.0";
const std::string stdlibArchive = "python311.zip";
#endif

// JSON strings hold UTF-8, so paths are compared in that form and not in the platform's native
// one.
std::string pathText(const std::filesystem::path& path) { return platform::utf8FromPath(path); }

// Install roots with the stand-in runtime, which records its calls.
class EmbeddedEngine : public ::testing::Test {
 protected:
  void SetUp() override { platform::quietChildProcessErrors(); }

  // The runtime calls recorded, without the libraries' loads and releases.
  std::vector<json> calls() const {
    // Loads and releases are left out because Windows loads more libraries than Linux, while the
    // expected runtime calls are the same. A record file that does not exist reads as no calls.
    std::vector<json> found;
    for (json& event : readRecord(recordFile))
      if (event[0] != "load" && event[0] != "unload") found.push_back(std::move(event));
    return found;
  }

  // Members are initialised in this order, which matters: the record's path needs the install
  // root, and the variable needs the path.
  testInstallRoot install{"Kasse Café 東京"};
  std::filesystem::path recordFile = install.scratch("record.jsonl");
  platform::scopedVariable recording{"TALVEK_TEST_RUNTIME_RECORD", pathText(recordFile)};
};

TEST_F(EmbeddedEngine, ConfiguresAnIsolatedInterpreterAndRunsTheEngine) {
  install.addRuntime(preparedFolder("complete"));
  const std::string input = "{\"body\":null,\"path\":\"state\",\"session\":\"\"}\nzweite Zeile ü\n";

  auto run = runProbe(install.root(), {"--data", R"(C:\Läden\"Ost" 東京)"}, input);

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.errorOutput, "");
  EXPECT_EQ(run.output, input);
  const std::filesystem::path runtimeFolder = install.runtimeFolder();
  // Every setting comes before initialize, and free comes after finalize. In the script the
  // argument is an escaped string literal: each backslash is doubled and each quote gets one, so
  // \"Ost" turns into \\\"Ost\", while letters outside ASCII stay as they are.
  const std::vector<json> expected = {
      {"create"},
      {"set-int", "isolated", 1},
      {"set-int", "use_environment", 0},
      {"set-int", "site_import", 0},
      {"set-int", "write_bytecode", 0},
      {"set-int", "buffered_stdio", 0},
      {"set-int", "utf8_mode", 1},
      {"set-int", "parse_argv", 0},
      {"set-int", "install_signal_handlers", 0},
      {"set-int", "module_search_paths_set", 1},
      {"set-str", "program_name", pathText(install.root() / "TALVEK POS.exe")},
      {"set-list",
       "module_search_paths",
       {pathText(install.internal() / "core.fpk"), pathText(runtimeFolder / stdlibArchive),
        pathText(runtimeFolder)}},
      {"initialize"},
      {"run",
       "import sys\n"
       R"(sys.argv = ["commercial_entry","--data","C:\\Läden\\\"Ost\" 東京"])"
       "\n"
       "sys.stdin.reconfigure(encoding='utf-8')\n"
       "sys.stdout.reconfigure(encoding='utf-8', write_through=True)\n"
       "sys.stderr.reconfigure(encoding='utf-8', write_through=True)\n"
       "import commercial_entry\n"
       "commercial_entry.main()\n"},
      {"finalize"},
      {"free"},
  };
  EXPECT_EQ(calls(), expected);
}

TEST_F(EmbeddedEngine, EachRefusedStepStopsWithItsMessageAndFreesTheConfiguration) {
  install.addRuntime(preparedFolder("complete"));
  struct failureCase {
    std::string step;
    std::string message;
    std::vector<std::string> lastCalls;  // the last calls recorded, in order
  };
  // The last calls show how far the clean-up must go. A refused create leaves nothing to free; a
  // failure up to initialize needs free alone; once the interpreter runs, finalize comes first,
  // even after the script failed.
  const failureCase cases[] = {
      {"create", "Could not configure the local engine.", {"create"}},
      {"option:isolated", "Could not configure engine option isolated.", {"set-int", "free"}},
      {"option:utf8_mode", "Could not configure engine option utf8_mode.", {"set-int", "free"}},
      {"program", "Could not set the local engine program.", {"set-str", "free"}},
      {"paths", "Could not set the local engine paths.", {"set-list", "free"}},
      {"initialize", "Could not initialize the local engine.", {"initialize", "free"}},
      {"script", "The local engine stopped with an error.", {"run", "finalize", "free"}},
      {"finalize", "The local engine stopped with an error.", {"finalize", "free"}},
  };
  for (const failureCase& c : cases) {
    SCOPED_TRACE(c.step);
    // Removes the record of the case before, so that calls() sees this run alone.
    std::filesystem::remove(recordFile);
    platform::scopedVariable failing("TALVEK_TEST_RUNTIME_FAIL", c.step);

    auto run = runProbe(install.root(), {"--import-company", "/tmp/source"}, "");

    EXPECT_EQ(run.exitCode, 1);
    // Only a failing script has a traceback; the other steps report nothing but the returned
    // message.
    const std::string traceback =
        c.step == "script"
            ? "Traceback (most recent call last):\nRuntimeError: test engine failed\n"
            : "";
    EXPECT_EQ(run.errorOutput, traceback + c.message + lineBreak);
    std::vector<json> recorded = calls();
    // Guards the iterator arithmetic below, which would start before the first element if fewer
    // calls were recorded.
    ASSERT_GE(recorded.size(), c.lastCalls.size());
    std::vector<std::string> last;
    for (auto it = recorded.end() - c.lastCalls.size(); it != recorded.end(); ++it)
      last.push_back((*it)[0]);
    EXPECT_EQ(last, c.lastCalls);
    if (c.step.starts_with("option:")) {
      // The call before the final free is the refused one, and its second element is the option:
      // "option:utf8_mode" without its first 7 characters is "utf8_mode". This also shows that no
      // later option was tried.
      EXPECT_EQ(recorded[recorded.size() - 2][1], c.step.substr(7));
    }
  }
}

TEST_F(EmbeddedEngine, ARuntimeWithoutOneOfTheFunctionsIsNotStarted) {
  install.addRuntime(preparedFolder("partial"));

  auto run = runProbe(install.root(), {"--data", "workspace"}, "");

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errorOutput, "Could not load the local engine: " + runtimeLibrary +
                                 " has no function Py_FinalizeEx." + lineBreak);
  // Not even create was called, so the functions are looked up before the first one is used.
  EXPECT_EQ(calls(), std::vector<json>{});
}

}  // namespace
}  // namespace talvek::testruntime
