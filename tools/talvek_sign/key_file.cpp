#include "key_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/base64.h"

namespace talvek {
namespace {

// PrivateKeyInfo of RFC 8410 up to the 32 bytes of the seed: version 0, algorithm
// id-Ed25519 (1.3.101.112), the key as an OCTET STRING holding an OCTET STRING.
// (A string_view literal: the prefix holds a NUL byte.)
using namespace std::string_view_literals;
constexpr std::string_view pkcs8Prefix =
    "\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20"sv;
constexpr std::size_t seedSize = 32;
constexpr std::string_view pemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view pemEnd = "-----END PRIVATE KEY-----";
constexpr std::size_t keyFileLimit = 4096;

std::unexpected<error> notAKey(const std::filesystem::path& path) {
  return fail(path.string() + " is not an Ed25519 private key in PKCS #8 PEM form.");
}

}  // namespace

result<std::string> readPrivateKeyFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("Cannot read " + path.string() + ".");
  std::string text(keyFileLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > keyFileLimit) return notAKey(path);
  std::istringstream lines(text);
  std::string line;
  std::string body;
  enum { before, inside, after } state = before;
  while (std::getline(lines, line)) {
    if (line.ends_with('\r')) line.pop_back();
    if (state == before && line == pemBegin) {
      state = inside;
    } else if (state == inside && line == pemEnd) {
      state = after;
    } else if (state == inside) {
      body += line;
    } else if (!line.empty()) {
      return notAKey(path);
    }
  }
  if (state != after) return notAKey(path);
  auto der = base64StdDecode(body);
  if (!der || der->size() != pkcs8Prefix.size() + seedSize || !der->starts_with(pkcs8Prefix)) {
    return notAKey(path);
  }
  return der->substr(pkcs8Prefix.size());
}

status writePrivateKeyFile(const std::filesystem::path& path, std::string_view seed) {
  if (seed.size() != seedSize) return fail("An Ed25519 private key has 32 bytes.");
  const std::string text = std::string(pemBegin) + "\n" +
                           base64StdEncode(std::string(pkcs8Prefix) + std::string(seed)) + "\n" +
                           std::string(pemEnd) + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    return fail("Cannot create " + path.string() + ": " + std::strerror(errno) + ".", errno);
  }
  // A key file is complete or not there at all.
  auto cannotWrite = [&](int code) {
    ::unlink(path.c_str());
    return fail("Cannot write " + path.string() + ": " + std::strerror(code) + ".", code);
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      ::close(fd);
      return cannotWrite(code);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return cannotWrite(code);
  }
  if (::close(fd) != 0) return cannotWrite(errno);
  return {};
}

}  // namespace talvek
