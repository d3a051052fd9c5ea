/*
 * Runs importCompany against real child processes to check what becomes of their two output
 * streams and exit status. The child is a helper program that executes the commands passed as
 * arguments, so each test scripts its own import. On success the result must be the child's
 * working folder alone; on failure it must be the fixed message plus whatever was captured.
 */
#include "launcher/company_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

const std::string failedText =
    "Company import failed. Close its old window first. Original records were preserved.\n";

// The platform tests' child program, which runs the commands it is given.
platform::childSpec testChild(std::vector<std::string> commands) {
  auto self = platform::executablePath().value();
  platform::childSpec command;
  // The helper lies beside the test program. The += adds the extension without a path separator,
  // giving ".exe" on Windows and nothing where programs have no extension.
  command.program = self.parent_path() / "platform_test_child";
  command.program += self.extension();
  command.arguments = std::move(commands);
  return command;
}

TEST(ImportCompany, TheTrimmedOutputIsTheWorkspace) {
  platform::testFolder root;
  auto folder = root / "New Shop";
  std::filesystem::create_directories(folder);
  auto command = testChild({"stderr", " \r\n", "cwd", "stderr", "\t\r\n"});
  command.workingFolder = folder;
  auto imported = importCompany(command);
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(platform::pathFromUTF8(*imported), std::filesystem::canonical(folder));
}

TEST(ImportCompany, AWarningOnTheErrorOutputIsNoPartOfTheWorkspace) {
  platform::testFolder root;
  auto folder = root / "New Shop";
  std::filesystem::create_directories(folder);
  auto command = testChild({"stderr", "DeprecationWarning: old sqlite3 adapter\n", "cwd"});
  command.workingFolder = folder;
  auto imported = importCompany(command);
  ASSERT_TRUE(imported) << imported.error().text;
  EXPECT_EQ(platform::pathFromUTF8(*imported), std::filesystem::canonical(folder));
}

TEST(ImportCompany, AFailedImportShowsEverythingItWrote) {
  auto imported = importCompany(
      testChild({"stdout", "copied 3 of 7 tables\n", "stderr", "database is locked", "exit", "3"}));
  ASSERT_FALSE(imported);
  // The parts are joined without a separator: the line break after "tables" was written by the
  // child.
  EXPECT_EQ(imported.error().text, failedText + "copied 3 of 7 tables\ndatabase is locked");
}

TEST(ImportCompany, AChildThatCannotStartFails) {
  platform::childSpec missing;
  missing.program = "no such program";
  auto imported = importCompany(missing);
  ASSERT_FALSE(imported);
  // No child ran, so nothing follows the fixed message.
  EXPECT_EQ(imported.error().text, failedText);
}

}  // namespace
}  // namespace talvek
