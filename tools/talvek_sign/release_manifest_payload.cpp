#include "release_manifest_payload.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/build_info.h"
#include "base/digest.h"
#include "base/json_record.h"
#include "base/signed_envelope.h"
#include "updater/release_manifest.h"

namespace talvek {
namespace {

struct measured {
  std::string sha256;
  std::int64_t bytes = 0;
};

result<measured> measure(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot read " + path.string() + ".");
  sha256 digest;
  measured out;
  std::array<char, 1 << 16> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    digest.update({buffer.data(), got});
    out.bytes += static_cast<std::int64_t>(got);
  }
  if (in.bad()) return fail("Cannot read " + path.string() + ".");
  out.sha256 = digest.finishHex();
  return out;
}

}  // namespace

result<std::string> releaseManifestPayload(const releaseRequest& request, std::int64_t nowMillis) {
  auto download = measure(request.download);
  if (!download) return fail(download.error());
  releaseInfo release{.format = request.format,
                      .version = request.version,
                      .sha256 = download->sha256,
                      .bytes = download->bytes,
                      .url = request.url,
                      .required = request.required,
                      .published = nowMillis};
  if (request.setupFile) {
    if (request.format.empty()) return fail("--setup-file needs --format.");
    auto setup = measure(*request.setupFile);
    if (!setup) return fail(setup.error());
    release.setupSHA256 = setup->sha256;
    release.setupBytes = setup->bytes;
  } else if (request.format == "inno-setup") {
    release.setupSHA256 = download->sha256;
    release.setupBytes = download->bytes;
  } else if (!request.format.empty()) {
    return fail("--format " + request.format + " needs --setup-file.");
  }
  if (!validRelease(release, nowMillis)) {
    return fail(
        "The launcher would refuse this release: check the https address (no user name, no "
        "fragment), the version (2 or 3 numbers of up to 5 digits), the format and that every "
        "file has 1024 to 2147483648 bytes.");
  }
  const std::string payload = jsonText(nlohmann::json{{"purpose", "talvek-update"},
                                                      {"v", 1},
                                                      {"product", productCode},
                                                      {"platform", request.platform},
                                                      {"issued", nowMillis},
                                                      {"release", releaseJSON(release)}});
  if (payload.size() > updatePayloadLimit) return fail("The manifest is too large.");
  return payload;
}

}  // namespace talvek
