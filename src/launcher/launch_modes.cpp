/*
 * Turns the program's arguments into one run of the application. The update helper is split off
 * before normal parsing; the other modes first locate the executable and pass the package check,
 * and only then does the engine, the package report or the desktop start. Failures are reported to
 * suit the caller: private modes get a line on the error output and status 1, while a user at the
 * desktop gets a message box and status 0.
 */
#include "launcher/launch_modes.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/build_info.h"
#include "engine/embedded_engine.h"
#include "launcher/cleanups.h"
#include "launcher/command_line.h"
#include "launcher/desktop_composition.h"
#include "launcher/message.h"
#include "launcher/startup_prelude.h"
#include "launcher/startup_sequence.h"
#include "launcher/update_helper_window.h"
#include "package/package_integrity.h"
#include "package/package_manifest.h"
#include "platform/child_process.h"
#include "platform/console_output.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/open_file_limit.h"
#include "updater/update_helper.h"

namespace talvek {
namespace {

const char* const updateTitle = "TALVEK POS update";

// The failure path of the private modes and of command-line errors: one line on the
// error output and status 1, at once, without the registered cleanups.
[[noreturn]] void embeddedFailure(const error& e) {
  platform::connectStartingConsole();
  // _Exit does not flush the C streams, so both are flushed by hand around the message.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", e.text.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void writeJSONLine(const nlohmann::json& record) {
  // Bytes that are not valid UTF-8, as an error text or path may hold, are replaced; the default
  // handler would throw. No indentation keeps the record on one line.
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  platform::connectStartingConsole();
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// The closing promise about the company records holds only while the package check comes before
// every mode that starts the engine.
std::string integrityFailureText(const error& e) {
  return "Application integrity check failed.\n" + e.text +
         "\n\nExtract a fresh complete package. Your company records have not been opened.";
}

// Runs the engine inside this process, either to import a company or to serve a data folder. The
// two exclude each other: an import takes no data folder, and without an import the data folder is
// required.
int runPrivateMode(const std::filesystem::path& installRoot, const launchOptions& options) {
  if (options.demo || options.chooseWorkspace || options.verifyPackage ||
      (options.internalEngine && !options.internalImportCompany.empty()))
    embeddedFailure(error{"Invalid private engine mode."});
  std::vector<std::string> engineArgs;
  if (!options.internalImportCompany.empty()) {
    if (!options.data.empty()) embeddedFailure(error{"Invalid company import arguments."});
    engineArgs = {"--import-company", options.internalImportCompany};
  } else {
    if (options.data.empty()) embeddedFailure(error{"A company directory is required."});
    engineArgs = {"--data", options.data};
  }
  if (auto ran = runEmbeddedEngine(installRoot, engineArgs); !ran) embeddedFailure(ran.error());
  return 0;
}

}  // namespace

int runLauncher(const std::vector<std::string>& args) {
  // Verified package files stay open for the whole run (children inherit the limit).
  platform::raiseOpenFileLimit();
  platform::quietChildProcessErrors();
  platform::declareDpiAware();

  // Recognised only as the first argument and taken before parseCommandLine, so what follows it
  // goes to the helper unparsed.
  if (!args.empty() && args[0] == "--apply-pos-update") {
    std::vector<std::string> helperArgs(args.begin() + 1, args.end());
    nativeUpdateHelperWindow window;
    if (auto applied = runUpdateHelper(helperArgs, window); !applied)
      platform::showErrorMessage(updateTitle, applied.error().text);
    // A failed update also ends with 0; the message box has already reported it.
    return 0;
  }

  auto parsed = parseCommandLine(args, "TALVEK POS.exe");
  if (!parsed) {
    platform::connectStartingConsole();
    std::fputs(parsed.error().text.c_str(), stderr);
    std::fflush(stderr);
    // The parser chooses the exit status as well as the text, unlike embeddedFailure, which ends
    // with 1 whatever the error.
    return parsed.error().status;
  }
  const launchOptions& options = *parsed;
  if (!options.rest.empty()) embeddedFailure(error{"Unexpected application arguments."});

  auto executable = platform::executablePath();
  if (!executable) {
    if (options.normalMode()) {
      platform::showErrorMessage(appTitle, executable.error().text);
      return 0;
    }
    embeddedFailure(executable.error());
  }
  const std::filesystem::path installRoot = executable->parent_path();

  cleanupStack cleanups;
  // False means this start is over, for example because a running application was asked to come
  // forward instead; the prelude has shown any message itself.
  if (options.normalMode() && !runUpdatePrelude(installRoot, options, cleanups)) return 0;
  // A limit too low for the package is no damage: it is reported as itself.
  auto allowed = packageOpenFileLimit(installRoot, options.verifyPackage, options.privateMode());
  // When the file limit is too low, its error is carried into verified without checking the
  // package, and allowed later tells the two failures apart.
  if (auto verified = allowed
                          ? verifyPackage(installRoot, options.verifyPackage, options.privateMode())
                          : allowed;
      !verified) {
    if (options.privateMode()) embeddedFailure(verified.error());
    if (options.verifyPackage) {
      writeJSONLine({{"commercial", true}, {"error", verified.error().text}, {"ok", false}});
      // The JSON line is already flushed, so ending here loses no output, though the registered
      // cleanups do not run.
      std::_Exit(1);
    }
    message(appTitle, allowed ? integrityFailureText(verified.error()) : verified.error().text);
    return 0;
  }
  // Registered only after a successful check; from here on the modes run with the package files
  // still locked.
  cleanups.push(releasePackageLocks);

  if (options.privateMode()) return runPrivateMode(installRoot, options);
  if (options.verifyPackage) {
    writeJSONLine({{"commercial", true},
                   {"files", packageManifest().size()},
                   {"ok", true},
                   {"version", version}});
    return 0;
  }
  if (options.demo) {
    message(appTitle, "Sample mode is not included in this customer package.");
    return 0;
  }
  return runDesktopApplication(installRoot, options);
}

}  // namespace talvek
