/*
 * Turns the argument list into launchOptions from one table whose rows name an option and point at
 * the member it fills; the parser and the usage text both walk that table. Parsing runs left to
 * right, later values overwrite earlier ones, and what follows the options lands in rest. Bad
 * input and help come back as a parserExit, so ending the process is left to the caller.
 * relaunchArguments goes the other way for the options it carries over.
 */
#include "launcher/command_line.h"

#include <array>
#include <optional>
#include <string_view>

namespace talvek {
namespace {

// A row sets exactly one of text and flag, and that choice decides whether the option takes a
// value. With neither set, the parser would write through a null member pointer.
struct optionSpec {
  std::string_view name;
  std::string_view help;
  std::string launchOptions::*text = nullptr;
  bool launchOptions::*flag = nullptr;
};

// In the order of registration.
constexpr std::array<optionSpec, 8> optionTable{{
    {"update-resume", "Private update restart receipt", &launchOptions::updateResume, nullptr},
    {"update-cache", "Private update cache binding", &launchOptions::updateCache, nullptr},
    {"demo", "Open sample workspace", nullptr, &launchOptions::demo},
    {"data", "Workspace directory", &launchOptions::data, nullptr},
    {"choose-workspace", "Choose an existing workspace using Windows", nullptr,
     &launchOptions::chooseWorkspace},
    {"verify-package", "Check application integrity without opening company data", nullptr,
     &launchOptions::verifyPackage},
    {"internal-engine", "Private application engine", nullptr, &launchOptions::internalEngine},
    {"internal-import-company", "Private company import", &launchOptions::internalImportCompany,
     nullptr},
}};

const optionSpec* findOption(std::string_view name) {
  for (const auto& spec : optionTable)
    if (spec.name == name) return &spec;
  return nullptr;
}

// Matches these spellings exactly, so "yes" or "tRUE" gives nullopt, which the parser reports as
// an error.
std::optional<bool> parseTruth(std::string_view value) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"})
    if (value == yes) return true;
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"})
    if (value == no) return false;
  return std::nullopt;
}

std::string usage(const std::string& programName) {
  std::string text = "Usage of " + programName + ":\n";
  for (const auto& spec : optionTable) {
    text += "  -";
    text += spec.name;
    if (spec.text) text += " string";
    text += "\n    \t";
    text += spec.help;
    text += "\n";
  }
  return text;
}

}  // namespace

std::expected<launchOptions, parserExit> parseCommandLine(const std::vector<std::string>& args,
                                                          const std::string& programName) {
  launchOptions options;
  auto invalid = [&](const std::string& why) {
    return std::unexpected(parserExit{2, why + "\n" + usage(programName)});
  };

  std::size_t i = 0;
  while (i < args.size()) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not an option; "-" alone included
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options
      ++i;
      break;
    }
    std::string_view body = arg.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return invalid("bad flag syntax: " + args[i]);
    // From here i is the next argument, which a text option may take as its value.
    ++i;

    std::string_view name = body;
    std::optional<std::string_view> value;
    // Only the first '=' splits: "--data=A=B" gives the name "data" and the value "A=B".
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }

    const optionSpec* spec = findOption(name);
    if (spec == nullptr) {
      if (name == "h" || name == "help") return std::unexpected(parserExit{0, usage(programName)});
      return invalid("flag provided but not defined: -" + std::string(name));
    }
    if (spec->flag) {
      bool on = true;
      if (value) {
        auto truth = parseTruth(*value);
        if (!truth)
          return invalid("invalid boolean value \"" + std::string(*value) + "\" for -" +
                         std::string(name) + ": parse error");
        on = *truth;
      }
      options.*(spec->flag) = on;
    } else {
      if (!value) {
        if (i >= args.size()) return invalid("flag needs an argument: -" + std::string(name));
        value = args[i++];
      }
      // Copied, because value is only a view into args.
      options.*(spec->text) = std::string(*value);
    }
  }
  options.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return options;
}

std::vector<std::string> relaunchArguments(const launchOptions& options) {
  std::vector<std::string> out;
  // Leaving out an empty value loses nothing, since parsing none gives the same empty text.
  if (!options.data.empty()) {
    out.push_back("--data");
    out.push_back(options.data);
  }
  if (options.chooseWorkspace) out.push_back("--choose-workspace");
  return out;
}

}  // namespace talvek
