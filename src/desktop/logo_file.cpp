/*
 * Turns a chosen picture file into a JSON value holding its name and a data URI. The name is
 * checked first, so a refused type costs no file access; then the bytes are read up to a bound and
 * encoded.
 */
#include "desktop/logo_file.h"

#include <string>

#include "base/base64.h"
#include "base/byte_source.h"
#include "platform/file.h"
#include "platform/path_text.h"

namespace talvek {

std::optional<std::string_view> logoMediaType(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string extension(fileName.substr(dot));
  // Lowers ASCII letters alone, whatever the locale: "Shop.PNG" gives ".png".
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const logoType& type : logoTypes) {
    if (type.extension == extension) return type.mediaType;
  }
  return std::nullopt;
}

result<jsonValue> readLogoFile(const std::filesystem::path& file) {
  std::string name = platform::utf8FromPath(file.filename());
  auto mediaType = logoMediaType(name);
  if (!mediaType) return fail("Choose PNG, JPG or WebP.");
  auto opened = platform::openForReading(file);
  if (!opened) return fail(opened.error());
  // One byte past the limit tells an oversized file from one of exactly 10000000 bytes without
  // reading the rest.
  auto bytes = readAtMost(*opened, logoSizeLimit + 1);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() > logoSizeLimit) return fail("Choose a logo under 10 MB.");
  std::string uri = "data:";
  uri += *mediaType;
  uri += ";base64,";
  uri += base64StdEncode(*bytes);
  return jsonValue{{"name", std::move(name)}, {"uri", std::move(uri)}};
}

}  // namespace talvek
