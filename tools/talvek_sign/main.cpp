// talvek-sign: the maker's signing tool. Makes update signing keys and signs the
// support settings and release manifests that the online service serves.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/envelope_signing.h"
#include "base/json_record.h"
#include "base/signed_envelope.h"
#include "base/signing.h"
#include "key_file.h"
#include "release_manifest_payload.h"

namespace talvek {
namespace {

constexpr const char* usage =
    "usage: talvek-sign keygen --out FILE\n"
    "       talvek-sign support --key FILE PAYLOAD.json\n"
    "       talvek-sign manifest --key FILE PAYLOAD.json\n"
    "       talvek-sign release --key FILE --file DOWNLOAD --url URL --version V\n"
    "                   [--format inno-setup|inno-setup-zip] [--setup-file EXE]\n"
    "                   [--platform P] [--required]\n"
    "\n"
    "keygen writes a new Ed25519 private key (PKCS #8 PEM, mode 0600) and prints its\n"
    "public key in padded standard Base64, the value of TALVEK_UPDATE_PUBLIC_KEY.\n"
    "support and manifest sign a JSON payload file; release measures the download (and\n"
    "the setup installer), issues the manifest now for platform P (windows-amd64 when not\n"
    "given) and signs it. Each prints the envelope as the online service serves it.\n";

struct usageError {
  std::string text;
};

// Options of the form "--name value" (or "--flag") and the remaining arguments.
struct arguments {
  std::map<std::string, std::string> values;
  std::vector<std::string> flags;
  std::vector<std::string> operands;

  std::string need(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end()) throw usageError{"missing --" + name};
    return found->second;
  }
  std::optional<std::string> maybe(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

arguments parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
                const std::vector<std::string>& flags, std::size_t operands) {
  arguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      out.operands.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(2);
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      out.flags.push_back(name);
    } else if (std::find(known.begin(), known.end(), name) == known.end()) {
      throw usageError{"unknown option " + arg};
    } else if (i + 1 == args.size()) {
      throw usageError{arg + " needs a value"};
    } else if (!out.values.emplace(name, args[++i]).second) {
      throw usageError{arg + " given twice"};
    }
  }
  if (out.operands.size() != operands) throw usageError{"wrong number of arguments"};
  return out;
}

// The outcome of a command: the text to print, or the error.
using output = result<std::string>;

output keygen(const arguments& args) {
  auto pair = ed25519NewKeyPair();
  if (!pair) return fail(pair.error());
  if (auto written = writePrivateKeyFile(args.need("out"), pair->seed); !written) {
    return fail(written.error());
  }
  return base64StdEncode(pair->publicKey);
}

output envelope(std::string_view payloadMember, const std::string& keyFile,
                const std::string& payload) {
  auto seed = readPrivateKeyFile(keyFile);
  if (!seed) return fail(seed.error());
  auto texts = signPayload(payload, *seed);
  if (!texts) return fail(texts.error());
  return envelopeJSON(payloadMember, *texts);
}

// Signs the payload file's bytes as they are, once they read as one JSON object.
output signFile(std::string_view payloadMember, std::size_t limit, const arguments& args) {
  const std::string& path = args.operands.front();
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot read " + path + ".");
  std::string payload(limit + 1, '\0');
  in.read(payload.data(), static_cast<std::streamsize>(payload.size()));
  payload.resize(static_cast<std::size_t>(in.gcount()));
  if (payload.size() > limit) {
    return fail(path + " is larger than " + std::to_string(limit) + " bytes.");
  }
  auto value = parseJSON(payload, limit);
  if (!value) return fail(wrap(path, value.error()));
  if (!value->is_object()) return fail(path + " does not hold a JSON object.");
  return envelope(payloadMember, args.need("key"), payload);
}

output release(const arguments& args) {
  releaseRequest request{.download = args.need("file"),
                         .url = args.need("url"),
                         .version = args.need("version"),
                         .format = args.maybe("format").value_or(""),
                         .platform = args.maybe("platform").value_or("windows-amd64"),
                         .required = !args.flags.empty()};
  if (auto setup = args.maybe("setup-file")) request.setupFile = *setup;
  auto payload = releaseManifestPayload(request, nowUnixMillis());
  if (!payload) return fail(payload.error());
  return envelope("manifest", args.need("key"), *payload);
}

output run(const std::string& command, const std::vector<std::string>& rest) {
  if (command == "keygen") return keygen(parse(rest, {"out"}, {}, 0));
  if (command == "support") {
    return signFile("config", supportPayloadLimit, parse(rest, {"key"}, {}, 1));
  }
  if (command == "manifest") {
    return signFile("manifest", updatePayloadLimit, parse(rest, {"key"}, {}, 1));
  }
  if (command == "release") {
    return release(parse(rest,
                         {"key", "file", "url", "version", "format", "setup-file", "platform"},
                         {"required"}, 0));
  }
  throw usageError{"unknown command " + command};
}

}  // namespace
}  // namespace talvek

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args.front() == "--help" || args.front() == "-h") {
    std::fputs(talvek::usage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  try {
    auto out = talvek::run(args.front(), {args.begin() + 1, args.end()});
    if (!out) {
      std::cerr << "talvek-sign: " << out.error().text << "\n";
      return 1;
    }
    std::cout << *out << "\n";
    return std::cout.flush() ? 0 : 1;
  } catch (const talvek::usageError& e) {
    std::cerr << "talvek-sign: " << e.text << "\n" << talvek::usage;
    return 2;
  }
}
