// Checks update archives and launchers as the updater does, for the integration tests:
//   update_package_probe ARCHIVE VERSION    inspectUpdatePackage; the result holds the
//                                           description and the entry names
//   update_package_probe --launcher FILE    updateX86Launcher
//   update_package_probe --verify-stage DIR VERSION    verifyUpdateStage
//   update_package_probe --stage ROOT STAGE ARCHIVE VERSION SHA256 BYTES [DIE_AFTER]
//                                           stageUpdatePackage; the result holds the
//                                           progress reports. With DIE_AFTER the process
//                                           ends at once on that progress report, as if
//                                           it had been killed there.
//   update_package_probe --setup-entry ARCHIVE SETUP_BYTES    setupArchiveEntry; the result
//                                           holds the entry's name, flags and setup bytes
//   update_package_probe --verify-setup TRANSPORT FORMAT VERSION SETUP_SHA256 SETUP_BYTES
//                                       SHA256 BYTES    verifySetupTransport without a sink
//   update_package_probe --download CACHE ROOT KEY CA MANIFEST SIGNATURE
//                                           the release of the envelope (files holding the
//                                           texts as served, verified by KEY as the online
//                                           check does) downloaded and queued by
//                                           releaseDownloader, trusting the root
//                                           certificates in CA; the result holds the
//                                           release and the progress counts
//   update_package_probe --hash FILE SHA256 BYTES    hashUpdateReader
//   update_package_probe --extract-setup CACHE TRANSPORT FORMAT VERSION SETUP_SHA256
//                                        SETUP_BYTES SHA256 BYTES    extractSetupTransport;
//                                        the result is the setup's path
// Each prints one JSON line: {"ok":true,"result":...} or {"ok":false,"error":"..."}.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "base/zip_reader.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "updater/release_manifest.h"
#include "updater/setup_install.h"
#include "updater/setup_transport.h"
#include "updater/update_download.h"
#include "updater/update_hash.h"
#include "updater/update_launcher.h"
#include "updater/update_package.h"
#include "updater/update_stage.h"
#include "updater/update_staging.h"

namespace {

using namespace talvek;

result<nlohmann::json> inspect(const std::filesystem::path& path, const std::string& version) {
  auto file = platform::openForReading(path);
  if (!file) return fail(file.error());
  auto identity = file->identity();
  if (!identity) return fail(identity.error());
  auto archive = zipArchive::open(*file, identity->size);
  if (!archive) return fail(archive.error());
  auto inspected = inspectUpdatePackage(*archive, version);
  if (!inspected) return fail(inspected.error());
  const updatePackage& description = inspected->description;
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [name, file] : description.files)
    files[name] = {{"SHA256", file.SHA256}, {"Bytes", file.Bytes}};
  nlohmann::json entries = nlohmann::json::array();
  for (const zipEntry& entry : archive->entries()) entries.push_back(entry.name);
  return nlohmann::json{{"version", description.version},
                        {"base_version", description.baseVersion},
                        {"files", files},
                        {"entries", entries}};
}

result<nlohmann::json> checkLauncher(const std::filesystem::path& path) {
  auto checked = updateX86Launcher(path);
  if (!checked) return fail(checked.error());
  return nlohmann::json(true);
}

result<nlohmann::json> verifyStage(const std::filesystem::path& stage, const std::string& version) {
  auto verified = verifyUpdateStage(stage, version);
  if (!verified) return fail(verified.error());
  return nlohmann::json(true);
}

// args: ROOT STAGE ARCHIVE VERSION SHA256 BYTES
result<nlohmann::json> stage(const std::vector<std::filesystem::path>& args, int dieAfter) {
  auto archive = platform::openForReading(args[2]);
  if (!archive) return fail(archive.error());
  releaseInfo release{.version = args[3].string(),
                      .sha256 = args[4].string(),
                      .bytes = std::stoll(args[5].string())};
  nlohmann::json reports = nlohmann::json::array();
  auto staged = stageUpdatePackage(args[0], args[1], *archive, release,
                                   [&](std::string_view text, int percent) {
                                     reports.push_back({text, percent});
                                     if (int(reports.size()) == dieAfter) std::_Exit(3);
                                   });
  if (!staged) return fail(staged.error());
  return nlohmann::json{{"version", staged->version}, {"progress", reports}};
}

result<nlohmann::json> setupEntry(const std::filesystem::path& path, std::int64_t setupBytes) {
  auto file = platform::openForReading(path);
  if (!file) return fail(file.error());
  auto identity = file->identity();
  if (!identity) return fail(identity.error());
  releaseInfo release{
      .format = "inno-setup-zip", .setupBytes = setupBytes, .bytes = std::int64_t(identity->size)};
  auto checked = setupArchiveEntry(*file, release);
  if (!checked) return fail(checked.error());
  auto reader = checked->archive.openEntry(checked->entry);
  if (!reader) return fail(reader.error());
  auto content = readAtMost(**reader, std::size_t(setupBytes) + 1);
  if (!content) return fail(content.error());
  return nlohmann::json{
      {"name", checked->entry.name}, {"flags", checked->entry.flags}, {"bytes", content->size()}};
}

// args: FORMAT VERSION SETUP_SHA256 SETUP_BYTES SHA256 BYTES
releaseInfo setupReleaseOf(const std::vector<std::filesystem::path>& args) {
  return {.format = args[0].string(),
          .setupSHA256 = args[2].string(),
          .setupBytes = std::stoll(args[3].string()),
          .version = args[1].string(),
          .sha256 = args[4].string(),
          .bytes = std::stoll(args[5].string())};
}

// args: TRANSPORT and the release
result<nlohmann::json> verifySetup(const std::vector<std::filesystem::path>& args) {
  auto file = platform::openForReading(args[0]);
  if (!file) return fail(file.error());
  auto verified = verifySetupTransport(*file, setupReleaseOf({args.begin() + 1, args.end()}));
  if (!verified) return fail(verified.error());
  return nlohmann::json(true);
}

class countedProgress final : public downloadProgress {
 public:
  void resumedAt(std::int64_t offset) override { resumed = offset; }
  void written(std::size_t count) override { written_ += std::int64_t(count); }
  void verifying() override { verified = true; }

  std::int64_t resumed = -1, written_ = 0;
  bool verified = false;
};

// args: CACHE ROOT KEY CA MANIFEST SIGNATURE
result<nlohmann::json> download(const std::vector<std::filesystem::path>& args) {
  auto readText = [](const std::filesystem::path& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return std::nullopt;
    return text;
  };
  auto manifest = readText(args[4]), signature = readText(args[5]);
  if (!manifest || !signature) return fail("The envelope files cannot be read.");
  std::string key = args[2].string();
  auto payload = verifiedUpdate(*manifest, *signature, key, std::chrono::system_clock::now());
  if (!payload) return fail(payload.error());
  if (!payload->release) return fail("The manifest offers no release.");
  countedProgress progress;
  releaseDownloader downloader(args[0], args[1], key, args[3]);
  auto done = downloader.download({}, {*manifest, *signature}, *payload->release, progress);
  if (!done) return fail(done.error());
  return nlohmann::json{{"version", payload->release->version},
                        {"resumed", progress.resumed},
                        {"written", progress.written_},
                        {"verified", progress.verified}};
}

result<nlohmann::json> hash(const std::filesystem::path& path, const std::string& sha256,
                            std::int64_t bytes) {
  auto file = platform::openForReading(path);
  if (!file) return fail(file.error());
  auto checked = hashUpdateReader(*file, sha256, bytes);
  if (!checked) return fail(checked.error());
  return nlohmann::json(true);
}

// args: CACHE TRANSPORT and the release; the result is the extracted setup's path
result<nlohmann::json> extractSetup(const std::vector<std::filesystem::path>& args) {
  auto file = platform::openForReading(args[1]);
  if (!file) return fail(file.error());
  auto extracted =
      extractSetupTransport(args[0], *file, setupReleaseOf({args.begin() + 2, args.end()}));
  if (!extracted) return fail(extracted.error());
  return nlohmann::json(platform::utf8FromPath(*extracted));
}

int print(const result<nlohmann::json>& answer) {
  const nlohmann::json line = answer
                                  ? nlohmann::json{{"ok", true}, {"result", *answer}}
                                  : nlohmann::json{{"ok", false}, {"error", answer.error().text}};
  std::printf("%s\n", jsonText(line).c_str());
  return 0;
}

// Paths as the system gives them; the version is ASCII.
int run(const std::vector<std::filesystem::path>& args) {
  auto text = [](const std::filesystem::path& arg) { return arg.string(); };
  if (args.size() == 2 && text(args[0]) == "--launcher") return print(checkLauncher(args[1]));
  if (args.size() == 3 && text(args[0]) == "--verify-stage")
    return print(verifyStage(args[1], text(args[2])));
  if (args.size() == 2) return print(inspect(args[0], text(args[1])));
  if (args.size() == 8 && text(args[0]) == "--verify-setup")
    return print(verifySetup({args.begin() + 1, args.end()}));
  if (args.size() == 9 && text(args[0]) == "--extract-setup")
    return print(extractSetup({args.begin() + 1, args.end()}));
  if (args.size() == 3 && text(args[0]) == "--setup-entry")
    return print(setupEntry(args[1], std::stoll(text(args[2]))));
  if (args.size() == 4 && text(args[0]) == "--hash")
    return print(hash(args[1], text(args[2]), std::stoll(text(args[3]))));
  if (args.size() == 7 && text(args[0]) == "--download")
    return print(download({args.begin() + 1, args.end()}));
  if ((args.size() == 7 || args.size() == 8) && text(args[0]) == "--stage") {
    return print(stage({args.begin() + 1, args.begin() + 7},
                       args.size() == 8 ? std::stoi(text(args[7])) : 0));
  }
  return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return run({argv + 1, argv + argc}); }
#else
int main(int argc, char** argv) { return run({argv + 1, argv + argc}); }
#endif
