#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// A logo picture type, chosen by the file name's extension alone.
struct logoType {
  std::string_view extension;  // lower case, with its dot
  std::string_view mediaType;
};

inline constexpr std::array<logoType, 4> logoTypes{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
}};

// The largest logo file: 10000000 bytes.
inline constexpr std::size_t logoSizeLimit = 10000000;

// The media type for a file name: its extension is the part of the name from its last
// "." (none without a "."), compared without regard to case.
std::optional<std::string_view> logoMediaType(std::string_view fileName);

// The logo chooser's answer for a chosen file: {"name": its last path element, "uri": a
// data URI of its bytes in standard Base64}. Refuses a name of another type ("Choose PNG,
// JPG or WebP.") and a file over logoSizeLimit bytes ("Choose a logo under 10 MB.");
// passes on the error of opening or reading it. The content is not examined. A link is
// followed to its file.
result<jsonValue> readLogoFile(const std::filesystem::path& file);

}  // namespace talvek
