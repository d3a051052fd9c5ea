/*
 * Turns requests into lines and lines into responses, without knowing of the child process. The
 * session token travels through both directions: engineResponse stores it from a successful
 * result, and engineRequestLine puts it into the next request.
 */
#include "engine/engine_channel_protocol.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/answer.h"

namespace talvek {
std::string engineRequestLine(std::string_view path, const jsonValue& body,
                              std::string_view session) {
  // A sorted object, so the body's members are written in order too.
  nlohmann::json request = nlohmann::json::object();
  request["body"] = nlohmann::json(body);
  request["path"] = path;
  request["session"] = session;
  std::string line = jsonText(request);
  line += '\n';
  return line;
}

responseLine readResponseLine(bufferedReader& reader, std::size_t limit, std::string& line) {
  line.clear();
  bool dropping = false;
  for (;;) {
    auto piece = reader.peek();
    // On this path line may still hold the start of an unfinished line.
    if (!piece || piece->empty()) return responseLine::ended;
    auto end = std::find(piece->begin(), piece->end(), '\n');
    bool lineFeed = end != piece->end();
    auto length = static_cast<std::size_t>(end - piece->begin());
    // The subtraction can't wrap, as line never grows past limit. With a limit of 100000 and 65536
    // bytes held, 34464 more fit and 34465 do not.
    if (!dropping && length > limit - line.size()) dropping = true;
    if (!dropping) {
      try {
        line.append(piece->data(), length);
      } catch (const std::bad_alloc&) {
        dropping = true;
      }
    }
    // Swapping gives the memory back at once, which clear() need not do.
    if (dropping) std::string().swap(line);
    reader.consume(length + (lineFeed ? 1 : 0));
    if (lineFeed) return dropping ? responseLine::tooLong : responseLine::complete;
  }
}

jsonValue engineResponse(std::string_view line, std::string_view path, std::string& session) {
  try {
    auto parsed = parseJSON(line, engineResponseLimit);
    if (!parsed || !parsed->is_object()) return failAnswer(engineInvalidText);
    jsonValue response = std::move(*parsed);
    if (!answerOK(response)) return response;
    auto result = findAnswerMember(response, "result");
    if (result != response.end() && result->is_object()) {
      auto token = findAnswerMember(*result, "session");
      if (token != result->end() && token->is_string()) {
        session = token->template get<std::string>();
        result->erase(token);
      }
    }
    // This follows the storing above, so a logout result that carries a token still leaves the
    // session empty.
    if (path == "auth-logout") session.clear();
    return response;
  } catch (const std::exception&) {
    return failAnswer(engineInvalidText);
  }
}

}  // namespace talvek
