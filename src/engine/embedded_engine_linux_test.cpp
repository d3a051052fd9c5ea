/*
 * Runs the embedded engine in the probe process with a real Python 3.11 runtime and checks its
 * output, error output and exit code. SetUp fills the install root that the tests then hand to
 * runProbe. After a successful run, report() separates the engine's JSON description of its
 * interpreter from the input it echoed. The failing runs, an engine that raises and a runtime
 * library that is gone, are judged by their error text.
 */
#include <gtest/gtest.h>

#include "engine/embedded_engine.h"
#include "engine/embedded_engine_fixture.h"

namespace talvek::testruntime {
namespace {

using nlohmann::json;

// Install roots with Debian's Python 3.11 runtime as the package carries it and the test
// engine (testdata/runtime_engine), which describes its interpreter in its first output
// line and then echoes its input.
class EmbeddedEngineRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::quietChildProcessErrors();
    install.addRuntime(preparedFolder("python311") / "runtime");
    // core.fpk belongs beside the runtime folder, not in it: the first module search path is
    // _internal/core.fpk.
    std::filesystem::copy_file(preparedFolder("python311") / "core.fpk",
                               install.internal() / "core.fpk");
  }

  // The engine's description of its interpreter and the rest of its output.
  static std::pair<json, std::string> report(const std::string& output) {
    // "{...}\nabc\n" gives the parsed object and "abc\n". Without a line break the description
    // stays null, so the comparisons fail with the output intact.
    const std::size_t end = output.find('\n');
    if (end == std::string::npos) return {json(), output};
    return {json::parse(output.substr(0, end)), output.substr(end + 1)};
  }

  testInstallRoot install;
};

TEST_F(EmbeddedEngineRuntime, RunsTheEngineWithItsArgumentsAndServesTheChannel) {
  // Spaces, quotes, a backslash and letters outside ASCII must survive both the probe's command
  // line and the Python source that sets sys.argv.
  const std::string workspace = platform::utf8FromPath(install.scratch("Läden 東京 \"Ost\"\\ü"));
  const std::string input = "{\"path\":\"state\"}\nzweite Zeile ü 東京\n";

  auto run = runProbe(install.root(), {"--data", workspace}, input);

  // Stops the test here, since a failed run may have no description to parse.
  ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
  EXPECT_EQ(run.errorOutput, "");
  auto [described, rest] = report(run.output);
  EXPECT_EQ(rest, input);
  EXPECT_EQ(described["argv"], json({"commercial_entry", "--data", workspace}));
  // This is the program name the configuration sets, not the path of the probe that really runs.
  EXPECT_EQ(described["executable"], platform::utf8FromPath(install.root() / "TALVEK POS.exe"));
  EXPECT_EQ(described["encodings"], json({"utf-8", "utf-8", "utf-8"}));
  EXPECT_EQ(described["write_through"], true);
  EXPECT_EQ(described["sqlite"], true);  // an extension module from the runtime folder
}

TEST_F(EmbeddedEngineRuntime, IgnoresThePythonEnvironmentVariables) {
  // An interpreter that read these would search other folders, look for its library elsewhere, use
  // latin-1 streams or turn UTF-8 mode off. They stay set until the test ends, so the probe runs
  // under them.
  platform::scopedVariable path("PYTHONPATH",
                                "/nonexistent/garbage:" + install.scratch("x").string());
  platform::scopedVariable home("PYTHONHOME", "/nonexistent/home");
  platform::scopedVariable startup("PYTHONSTARTUP", "/nonexistent/startup.py");
  platform::scopedVariable encoding("PYTHONIOENCODING", "latin-1");
  platform::scopedVariable utf8("PYTHONUTF8", "0");

  auto run = runProbe(install.root(), {"--data", "workspace"}, "");

  ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
  auto [described, rest] = report(run.output);
  const std::filesystem::path runtimeFolder = install.runtimeFolder();
  // The whole list is compared, so an extra entry or another order fails. With core.fpk first, its
  // modules win over ones of the same name in the standard library.
  EXPECT_EQ(described["path"], json({platform::utf8FromPath(install.internal() / "core.fpk"),
                                     platform::utf8FromPath(runtimeFolder / "python311.zip"),
                                     platform::utf8FromPath(runtimeFolder)}));
  // A list of pairs that start with a string becomes a JSON object, so the order of the flags does
  // not matter.
  EXPECT_EQ(described["flags"], json({{"isolated", 1},
                                      {"ignore_environment", 1},
                                      {"no_site", 1},
                                      {"dont_write_bytecode", 1},
                                      {"utf8_mode", 1}}));
  EXPECT_EQ(described["encodings"], json({"utf-8", "utf-8", "utf-8"}));
  EXPECT_EQ(described["site"], false);
}

TEST_F(EmbeddedEngineRuntime, AnEngineThatRaisesFailsAfterItsTraceback) {
  auto run = runProbe(install.root(), {"--import-company", "/srv/Firma ü"}, "");

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  // Only the start and the end are compared, because the lines between name source places in the
  // engine.
  EXPECT_TRUE(run.errorOutput.starts_with("Traceback (most recent call last):\n"))
      << run.errorOutput;
  // The interpreter prints the exception first, and the probe adds the error returned by
  // runEmbeddedEngine. The "ü" shows that the error output is UTF-8 as well.
  EXPECT_TRUE(run.errorOutput.ends_with(
      "RuntimeError: cannot import /srv/Firma ü\nThe local engine stopped with an error.\n"))
      << run.errorOutput;
}

TEST_F(EmbeddedEngineRuntime, AMissingRuntimeLibraryIsReported) {
  // Removes the copy in this install root; the prepared folder stays whole for the other tests.
  std::filesystem::remove(install.runtimeFolder() / "libpython3.11.so.1.0");

  auto run = runProbe(install.root(), {"--data", "workspace"}, "");

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  const std::string library =
      platform::utf8FromPath(install.runtimeFolder() / "libpython3.11.so.1.0");
  // The text after the library's path is the dynamic loader's own message.
  EXPECT_EQ(run.errorOutput, "Could not load the local engine: " + library +
                                 ": cannot open shared object file: No such file or directory.\n");
}

}  // namespace
}  // namespace talvek::testruntime
