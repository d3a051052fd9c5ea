#pragma once

// The lines exchanged with the engine child, apart from the child itself.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/buffered_reader.h"
#include "base/json_record.h"

namespace talvek {

// The made-up responses of a failed exchange.
inline constexpr std::string_view engineUnavailableText =
    "The local engine is unavailable. Reopen TALVEK POS.";
inline constexpr std::string_view engineStoppedText =
    "The local engine stopped. Reopen the app; completed records remain saved.";
inline constexpr std::string_view engineInvalidText = "Invalid local engine response.";

// The longest response line accepted, without its line feed. The bound keeps one
// response, once parsed, well within the address space of the 32-bit launcher.
inline constexpr std::size_t engineResponseLimit = std::size_t{16} << 20;

// The request line: compact JSON with the members body, path and session (every object
// with its members sorted), then a line feed.
std::string engineRequestLine(std::string_view path, const jsonValue& body,
                              std::string_view session);

enum class responseLine { complete, ended, tooLong };

// Reads up to and including the next line feed and leaves the line in line, without
// the line feed. ended: the data ended or failed first. tooLong: the line had more than
// limit bytes; it was read to its end and dropped, so the next read starts at a line of
// its own.
responseLine readResponseLine(bufferedReader& reader, std::size_t limit, std::string& line);

// The response to hand back for a line read in answer to path: the decoded object, or
// engineInvalidText when the line is not a JSON object. A successful response whose
// result object holds a text `session` hands that token out: it is stored in session
// and removed from the result. A successful "auth-logout" then empties session.
jsonValue engineResponse(std::string_view line, std::string_view path, std::string& session);

}  // namespace talvek
