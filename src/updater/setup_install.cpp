#include "updater/setup_install.h"

#include <optional>
#include <utility>

#include "package/package_integrity.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/path_text.h"
#include "updater/setup_transport.h"
#include "updater/update_hash.h"
#include "updater/update_image.h"
#include "updater/update_kill_point.h"
#include "updater/update_records.h"
#include "updater/update_stage.h"

namespace talvek {
namespace {

class fileSink final : public setupSink {
 public:
  explicit fileSink(platform::file& target) : target_(target) {}
  status write(std::string_view bytes) override { return target_.write(bytes); }

 private:
  platform::file& target_;
};

status writeVerifiedSetup(platform::temporaryFile& temporary, byteReaderAt& transport,
                          const releaseInfo& release) {
  fileSink sink(temporary.handle);
  status done = verifySetupTransport(transport, release, &sink);
  if (done) done = temporary.handle.flush();
  status closed = temporary.handle.close();
  if (done && !closed) done = closed;
  return done;
}

// Runs the setup to its end; the cause when it could not start, failed or ran too long.
// An Inno setup hands the install to a second program of its own (setup.tmp) and waits
// for it, so the run ends only when every process the setup started has ended, and the
// time limit ends all of them: nothing may still write to the install root when the
// rollback begins.
std::optional<std::string> runSetup(const std::filesystem::path& setup,
                                    const std::filesystem::path& cache, std::string_view root,
                                    std::chrono::milliseconds limit) {
  auto child = platform::launchHidden({.program = setup,
                                       .arguments = setupArguments(root),
                                       .workingFolder = cache,
                                       .wholeTree = true});
  if (!child) return child.error().text;
  TALVEK_UPDATE_KILL_POINT();  // on Windows the setup's processes end with this one
  auto ended = child->wait(limit);
  if (!ended) return ended.error().text;
  if (!*ended) {
    (void)child->kill();  // a setup that ended meanwhile is collected below all the same
    auto stopped = child->wait(std::chrono::seconds(10));
    if (!stopped || !*stopped) return "the setup did not finish in time and could not be stopped";
    return "the setup did not finish in time and was stopped";
  }
  if (**ended != 0) return "the setup ended with exit code " + std::to_string(**ended);
  return std::nullopt;
}

}  // namespace

result<std::filesystem::path> extractSetupTransport(const std::filesystem::path& cache,
                                                    byteReaderAt& transport,
                                                    const releaseInfo& release) {
  if (auto safe = updateSafeDirectory(cache); !safe) return fail(safe.error());
  if (auto space = updateAvailableSpace(cache, release.setupBytes + setupExtractionMargin); !space)
    return fail(space.error());
  auto temporary = platform::createTemporaryFile(cache, "setup-");
  if (!temporary) return fail(temporary.error());
  const std::filesystem::path setup = cache / setupProgramName;
  status done = writeVerifiedSetup(*temporary, transport, release);
  // An earlier setup that someone reads at this moment blocks the rename on Windows.
  if (done)
    done = platform::retryWhileInUse(
        [&] { return platform::renameReplacing(temporary->path, setup); });
  if (!done) {
    (void)temporary->handle.close();
    (void)platform::removeFile(temporary->path);
    return fail(done.error());
  }
  return setup;
}

std::vector<std::string> setupArguments(std::string_view root) {
  return {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
          "/SP-",        "/POSUPDATE=1",      "/DIR=" + std::string(root)};
}

status installSameSetup(const updateInstallPlan& plan, const std::filesystem::path& cache,
                        const releaseInfo& release, platform::file& transport,
                        const stageProgress& progress, setupInstallSettings settings) {
  auto report = [&](std::string_view text, int percent) {
    if (progress) progress(text, percent);
  };
  if (auto hashed = hashUpdateReader(transport, release.sha256, release.bytes); !hashed)
    return hashed;
  report("Extracting and verifying the setup", 8);
  auto setup = extractSetupTransport(cache, transport, release);
  if (!setup) return fail(setup.error());
  // The setup's folders and the setup itself stay open until the install is over.
  auto folders = lockUpdateImageAncestry(*setup);
  if (!folders) return fail(folders.error());
  auto held = openVerifiedFile(*setup);
  if (!held) return fail(held.error());
  if (auto hashed = hashUpdateReader(*held, release.setupSHA256, release.setupBytes); !hashed)
    return hashed;
  report("Installing TALVEK POS", 25);
  if (auto failure = runSetup(*setup, cache, plan.root, settings.runLimit))
    return fail("Setup did not complete: " + *failure);
  report("Verifying the installed application", 80);
  return verifyUpdateStage(platform::pathFromUTF8(plan.root), release.version);
}

}  // namespace talvek
