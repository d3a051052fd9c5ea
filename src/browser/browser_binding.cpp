/*
 * Holds the text side of the bridge between page and host: the script that defines a bound
 * function, the checks on the messages it sends back, and the comparison and building of document
 * addresses. A message passes readBindingCall first, which checks size, token and shape; the
 * arguments of a posSend call then go through posSendArguments before the router sees them.
 */
#include "browser/browser_binding.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/json_record.h"

namespace talvek {
namespace {

// The longest message a page may send: a save request carries up to 256 MiB of file
// content as Base64 text.
constexpr std::size_t maximumMessageBytes = 400u << 20;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The address without its fragment, percent escapes decoded, optionally lower-cased.
std::string comparableURL(std::string_view url, bool ignoreCase) {
  url = url.substr(0, url.find('#'));
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    char c = url[i];
    // Only a full escape is decoded: "%20" becomes 2 * 16 + 0 = 32, a space, while "%2" at the end
    // or "%zz" stays as written.
    if (c == '%' && i + 2 < url.size()) {
      int high = hexValue(url[i + 1]);
      int low = hexValue(url[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    }
    out.push_back(ignoreCase ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c);
  }
  return out;
}

// "%", "#" and "?" are not in the list, so in a file name they are escaped and cannot begin an
// escape, a fragment or a query.
bool keptInPath(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("-._~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// The name, token and timeout message go through dump(), which turns them into quoted script
// literals; the transport is code and goes in as it is. Each script has its own call counter,
// starting at 1. The timer and the host's answer compete to settle the promise, and whichever
// comes second has no effect.
std::string bindingScript(std::string_view name, std::string_view token,
                          std::string_view transport) {
  std::string script = "(()=>{if(window!==window.top)return;const send=";
  script += transport;
  script += ";const name=" + nlohmann::json(std::string(name)).dump();
  script += ";const token=" + nlohmann::json(std::string(token)).dump();
  script += ";const late=" + nlohmann::json(bindingTimeoutMessage).dump();
  script +=
      ";let next=0;window[name]=(...args)=>new Promise((resolve,reject)=>{const call=++next;"
      "const timer=setTimeout(()=>reject(new Error(late)),90000);"
      "const settle=f=>v=>{clearTimeout(timer);f(v);};"
      "send(JSON.stringify({token,name,call,args}),call).then(settle(resolve),"
      "settle(e=>reject(e instanceof Error?e:new Error(String(e)))));});})();";
  return script;
}

result<bindingCall> readBindingCall(std::string_view text, std::string_view token) {
  if (text.size() > maximumMessageBytes) return fail("The request is too large.");
  // Values nested deeper than the launcher's JSON bound are dropped while parsing: copies
  // and comparisons of parsed values recurse, and the window thread's stack is finite.
  bool tooDeep = false;
  auto bound = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    bool opens = event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start;
    // The outermost object has depth 0, so exactly jsonDepthLimit nested levels are kept.
    // Returning false drops only the value that goes deeper, so the token and call number can
    // still be read.
    if (!opens || static_cast<std::size_t>(depth) < jsonDepthLimit) return true;
    tooDeep = true;
    return false;
  };
  nlohmann::json message = nlohmann::json::parse(text, bound, false);
  if (!message.is_object()) return fail("The request is not valid.");
  auto member = [&](const char* key) -> const nlohmann::json* {
    auto found = message.find(key);
    return found == message.end() ? nullptr : &*found;
  };
  const nlohmann::json* sentToken = member("token");
  const nlohmann::json* name = member("name");
  const nlohmann::json* call = member("call");
  const nlohmann::json* arguments = member("args");
  // The token is checked before the other members, so a message without it gets this error
  // whatever else is wrong.
  if (!sentToken || !sentToken->is_string() || sentToken->get<std::string>() != token) {
    return fail("The request did not come from the application's document.");
  }
  // A message cut for depth may have lost its argument array, so that check is skipped and the
  // arguments stay null.
  if (!name || !name->is_string() || !call || !call->is_number_unsigned() ||
      (!tooDeep && (!arguments || !arguments->is_array()))) {
    return fail("The request is not valid.");
  }
  bindingCall read{name->get<std::string>(), call->get<std::uint64_t>(), nullptr};
  if (!tooDeep) read.arguments = std::move(*arguments);
  return read;
}

// Taken by value so that the body, which may be very large, can be moved out instead of copied.
result<posSendCall> posSendArguments(nlohmann::json arguments) {
  if (!arguments.is_array() || arguments.size() != 3 || !arguments[0].is_string() ||
      !arguments[1].is_string()) {
    return fail("posSend needs three arguments: an id and a path as text, and a body.");
  }
  return posSendCall{arguments[0].get<std::string>(), arguments[1].get<std::string>(),
                     std::move(arguments[2])};
}

status bindPosSend(browserHost& host, std::function<void(posSendCall)> router) {
  return host.bind(
      "posSend", [router = std::move(router)](nlohmann::json arguments) -> result<nlohmann::json> {
        auto call = posSendArguments(std::move(arguments));
        // An error returned here rejects the page's promise, and the router is not called.
        if (!call) return fail(call.error());
        router(std::move(*call));
        return nlohmann::json(nullptr);
      });
}

bool isAllowedDocument(std::string_view allowed, std::string_view requested, bool ignoreCase) {
  // Without this line an empty allowed address would match an empty request.
  if (allowed.empty()) return false;
  return comparableURL(allowed, ignoreCase) == comparableURL(requested, ignoreCase);
}

bool isAllowedFrameDocument(std::string_view allowed, std::string_view requested, bool ignoreCase) {
  return requested == "about:blank" || requested == "about:srcdoc" ||
         isAllowedDocument(allowed, requested, ignoreCase);
}

std::string fileURL(std::string_view path, pathStyle style) {
  std::string slashed(path);
  if (style == pathStyle::windows) std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.empty() || slashed.front() != '/') slashed.insert(slashed.begin(), '/');
  static const char digits[] = "0123456789ABCDEF";
  std::string url = "file://";
  // The bytes must be unsigned: 0xC3 gives digits 12 and 3, so "%C3", while a negative char would
  // index outside the digits.
  for (unsigned char c : slashed) {
    if (keptInPath(c)) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(digits[c >> 4]);
      url.push_back(digits[c & 15]);
    }
  }
  return url;
}

}  // namespace talvek
