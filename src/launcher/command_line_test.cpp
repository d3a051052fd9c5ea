/*
 * Drives parseCommandLine and relaunchArguments with literal argument lists, mostly as tables of
 * rows. The accepted spellings are compared by the options they produce, the refused ones by
 * status and error text. The remaining cases cover where parsing stops and how the options select
 * a mode.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

// Fixes the program name, which only the usage text shows.
std::expected<launchOptions, parserExit> parse(std::vector<std::string> args) {
  return parseCommandLine(args, "TALVEK POS.exe");
}

TEST(CommandLine, AcceptsEveryConventionalSpelling) {
  struct row {
    std::vector<std::string> args;
    std::string data;
    bool demo;
  };
  const row rows[] = {
      {{"-data", "A"}, "A", false},
      {{"--data", "A"}, "A", false},
      {{"-data=A"}, "A", false},
      {{"--data=A=B"}, "A=B", false},
      {{"--data", "-demo"}, "-demo", false},  // a text option takes the next argument as is
      {{"--demo", "--data="}, "", true},      // empty value counts as not given
      {{"-demo=true"}, "", true},
      {{"-demo=T", "-demo=0"}, "", false},  // the last one wins
      {{"--data", "A", "--data", "B"}, "B", false},
  };
  for (const auto& r : rows) {
    auto options = parse(r.args);
    // The first argument labels a failure, as the rows share these assertions.
    ASSERT_TRUE(options) << r.args[0];
    EXPECT_EQ(options->data, r.data) << r.args[0];
    EXPECT_EQ(options->demo, r.demo) << r.args[0];
    EXPECT_TRUE(options->rest.empty());
  }
}

TEST(CommandLine, StopsAtFirstNonOptionOrDoubleDash) {
  auto options = parse({"--demo", "extra", "--data", "A"});
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->demo);
  // The argument that stops parsing stays in rest, and the "--data" after it is no longer read as
  // an option.
  EXPECT_EQ(options->rest, (std::vector<std::string>{"extra", "--data", "A"}));

  options = parse({"--", "--demo"});
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->demo);
  // Unlike "extra" above, the "--" itself is dropped.
  EXPECT_EQ(options->rest, std::vector<std::string>{"--demo"});

  // A switch does not take the next argument, so "false" is left over.
  options = parse({"-demo", "false"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->rest, std::vector<std::string>{"false"});

  // A lone "-" counts as a non-option, so it is kept together with the "-demo" behind it: two
  // arguments.
  options = parse({"-", "-demo"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->rest.size(), 2u);
}

TEST(CommandLine, BadCommandLinesExitWithStatusTwoAndUsage) {
  struct row {
    std::vector<std::string> args;
    std::string error;
  };
  const row rows[] = {
      {{"--data"}, "flag needs an argument: -data"},
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"-Data=x"}, "flag provided but not defined: -Data"},  // names are case-sensitive
      {{"--demo=yes"}, "invalid boolean value \"yes\" for -demo: parse error"},
      {{"---demo"}, "bad flag syntax: ---demo"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-apply-pos-update"}, "flag provided but not defined: -apply-pos-update"},
  };
  for (const auto& r : rows) {
    auto options = parse(r.args);
    ASSERT_FALSE(options) << r.args[0];
    EXPECT_EQ(options.error().status, 2);
    // The added newline makes the expected error the whole first line, not just a prefix of it.
    EXPECT_TRUE(options.error().text.starts_with(r.error + "\n")) << options.error().text;
    // This is the help text of -data, so finding it shows that the usage follows the error.
    EXPECT_NE(options.error().text.find("Workspace directory"), std::string::npos);
  }
}

TEST(CommandLine, HelpExitsWithStatusZero) {
  for (std::string arg : {"-h", "-help", "--help"}) {
    auto options = parse({arg});
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error().status, 0);
    // The usage puts " string" after options that take a value, so this also checks that marking.
    EXPECT_NE(options.error().text.find("-internal-import-company string"), std::string::npos);
  }
}

TEST(CommandLine, ModesAndRelaunchArguments) {
  auto options = parse({"--data", "A", "--choose-workspace"});
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->normalMode());
  EXPECT_EQ(relaunchArguments(*options),
            (std::vector<std::string>{"--data", "A", "--choose-workspace"}));

  options = parse({"--internal-import-company", "C:\\old"});
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->privateMode());
  EXPECT_FALSE(options->normalMode());
  // Only the data folder and the workspace choice survive a relaunch; the private import is not
  // repeated.
  EXPECT_TRUE(relaunchArguments(*options).empty());

  // Verification is neither private nor normal, so testing one mode does not settle the other.
  options = parse({"--verify-package"});
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->privateMode());
  EXPECT_FALSE(options->normalMode());
}

}  // namespace
}  // namespace talvek
