/*
 * Runs an HTTP request through WinHTTP's asynchronous mode and presents it to the caller as one
 * blocking call that can time out or be stopped. winhttpExchange::run gives followRedirects a step
 * that calls runHop, and a hop opens its own session, connection and request, sends the headers,
 * has the certificate chain checked, and only then sends the body and feeds the answer to the
 * receiver. WinHTTP's callback writes its results into a shared asyncState and sets an event on
 * which await blocks. The state has room for one result, so an operation must be awaited before
 * the next is started.
 */
#include <windows.h>
// After windows.h, which they need.
#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/http_client.h"
#include "platform/os_error.h"
#include "platform/server_trust_win.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

using namespace http_detail;
using clock = std::chrono::steady_clock;

systemDLL winhttp("winhttp.dll");
systemDLL shlwapi("shlwapi.dll");

template <class F>
F* winhttpFunction(const char* name) {
  return winhttp.function<F>(name);
}
// The header's declaration supplies the type and the same token, as text, the export to look up:
// WINHTTP(WinHttpOpen) becomes winhttpFunction<decltype(WinHttpOpen)>("WinHttpOpen"). decltype
// does not evaluate the name, so nothing is linked against.
#define WINHTTP(name) winhttpFunction<decltype(name)>(#name)

constexpr std::size_t readSize = 65536;

// What the status callback reports about the one operation in flight. WinHTTP may call
// back after the exchange has given up on the request, until it reports the request's
// handle closing, so the state is shared with the callback and freed by its last owner.
struct asyncState {
  // The event is auto-reset and starts unset: a successful wait consumes the signal, so the next
  // await cannot mistake an earlier completion for its own. Creation can fail, which runHop checks
  // before it uses the state.
  asyncState() : done(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~asyncState() {
    if (done) CloseHandle(done);
  }
  HANDLE done;  // set when the operation completes or fails
  // Zero means success. The callback writes the result fields before SetEvent and the waiting
  // thread reads them after its wait, so the event orders the access and no lock is needed.
  DWORD failure = 0;
  DWORD secureFailure = 0;
  // Holds the number of bytes ready after a data query and the number delivered after a read, so
  // it has to be used before the next operation starts.
  DWORD bytes = 0;
  // The read target lives in the shared state, not in runHop, because WinHTTP may still write to
  // it after the hop has given up and returned.
  char buffer[readSize];
};
using stateHolder = std::shared_ptr<asyncState>;

// Runs on whatever thread WinHTTP uses for its notifications, so it only stores the result and
// signals; turning codes into messages is left to await.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD code, LPVOID info, DWORD length) {
  // The session and connection handles carry no context, nor does the request until runHop sets
  // it, so their notifications arrive here with zero.
  if (context == 0) return;
  auto* holder = reinterpret_cast<stateHolder*>(context);
  asyncState& state = **holder;
  switch (code) {
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      // Only recorded, without setting the event: the operation itself ends with a separate
      // REQUEST_ERROR, and waking the waiter now would show it a failure of 0.
      if (info) state.secureFailure = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      state.failure = 0;
      SetEvent(state.done);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      state.failure = 0;
      state.bytes = info ? *static_cast<DWORD*>(info) : 0;
      SetEvent(state.done);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      state.failure = 0;
      // For a finished read the count comes in length and info points to the data, unlike
      // DATA_AVAILABLE, where info points to the count.
      state.bytes = length;
      SetEvent(state.done);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      state.failure = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_GEN_FAILURE;
      SetEvent(state.done);
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      // This is the last notification for a handle, so the callback's reference can go. The state
      // itself lives on while runHop still has its own copy.
      delete holder;
      break;
    default:
      break;
  }
}

struct internetCloser {
  void operator()(void* handle) const { WINHTTP(WinHttpCloseHandle)(handle); }
};
using internetHandle = std::unique_ptr<void, internetCloser>;

// The system's sentence for a WinHTTP error code, which lives in winhttp.dll.
error winhttpError(DWORD code) {
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to memory of its own in message, hence the
  // cast and the later LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are given for them.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                GetModuleHandleW(L"winhttp.dll"), code, 0,
                                reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0) {
    // Wine's winhttp.dll carries no message texts.
    switch (code) {
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return error{"The server name could not be resolved.", code};
      case ERROR_WINHTTP_CANNOT_CONNECT:
        return error{"The connection could not be made.", code};
      case ERROR_WINHTTP_CONNECTION_ERROR:
        return error{"The connection was ended unexpectedly.", code};
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return error{"The server's answer is not valid HTTP.", code};
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      case ERROR_WINHTTP_SECURE_FAILURE:
        return error{"The secure connection failed.", code};
      default:
        return osError(code);
    }
  }
  std::string text = utf8Text(std::wstring_view(message, length));
  LocalFree(message);
  // System messages usually end in a line break, which would split the longer sentences this text
  // is built into.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return error{std::move(text), code};
}

error exchangeError(DWORD code, DWORD secureFailure, const std::string& url) {
  // Which check failed, when WinHTTP said (WINHTTP_CALLBACK_STATUS_FLAG_CERT_*).
  if (secureFailure != 0 && code != ERROR_WINHTTP_TIMEOUT) {
    error cause = winhttpError(code);
    char flags[16];
    // A DWORD has at most 8 hex digits, so 16 characters hold it with its terminator. A value of 9
    // reads "(certificate check flags 0x9)".
    std::snprintf(flags, sizeof flags, "%lx", static_cast<unsigned long>(secureFailure));
    cause.text += std::string(" (certificate check flags 0x") + flags + ")";
    return wrap(httpUntrustedMessage, cause);
  }
  // Reached when no check flags were recorded, or on a timeout, which keeps its plain message even
  // if flags were.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return error{std::string(httpTimeoutMessage), code};
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return wrap(httpUntrustedMessage, winhttpError(code));
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return error{"The address " + url + " is not valid.", code};
    default:
      return wrap("Could not reach " + addressHost(url), winhttpError(code));
  }
}

// The parts of an address that WinHTTP takes one by one.
struct addressParts {
  std::wstring host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring target;  // path and query
};

result<addressParts> crack(const std::string& url) {
  std::wstring wide = wideText(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl to point into the given string instead
  // of copying. The pieces therefore have no terminator of their own, are read by length, and are
  // valid only while wide exists.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WINHTTP(WinHttpCrackUrl)(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0) {
    return fail("The address " + url + " is not valid.");
  }
  addressParts cracked;
  cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  cracked.port = parts.nPort;
  cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  cracked.target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  cracked.target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is the client's own.
  cracked.target = cracked.target.substr(0, cracked.target.find(L'#'));
  if (cracked.target.empty()) cracked.target = L"/";
  return cracked;
}

// An environment proxy as WinHTTP takes it: "host:port", and the user information.
struct namedProxy {
  std::wstring server;
  // An empty user means that runHop sets no proxy credentials, whatever the password holds.
  std::wstring user, password;
};

result<namedProxy> proxyFor(const std::string& value) {
  std::string_view rest = value;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    std::string name = std::string(rest.substr(0, scheme));
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name != "http")
      return fail("The proxy " + value + " is not supported (only http proxies are).");
    rest.remove_prefix(scheme + 3);
  }
  // Drops a path or trailing slash; without a slash find returns npos and the whole text stays.
  rest = rest.substr(0, rest.find('/'));
  namedProxy proxy;
  // The last '@' ends the user information, so a password may contain one: "bob:p@ss@proxy:3128"
  // gives user "bob", password "p@ss" and server "proxy:3128". The user ends at the first colon.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    auto credentials = rest.substr(0, at);
    auto colon = credentials.find(':');
    proxy.user = wideText(credentials.substr(0, colon));
    if (colon != std::string_view::npos) proxy.password = wideText(credentials.substr(colon + 1));
    rest.remove_prefix(at + 1);
  }
  if (rest.empty()) return fail("The proxy " + value + " is not a valid address.");
  proxy.server = wideText(rest);
  return proxy;
}

result<std::string> resolveLocation(const std::string& base, const std::string& location) {
  auto combine = shlwapi.function<decltype(UrlCombineW)>("UrlCombineW");
  if (!combine) return fail("The server redirected to an invalid address.");
  std::wstring wideBase = wideText(base), relative = wideText(location);
  std::wstring out(4096, L'\0');
  DWORD size = static_cast<DWORD>(out.size());
  if (combine(wideBase.c_str(), relative.c_str(), out.data(), &size, 0) != S_OK) {
    return fail("The server redirected to an invalid address.");
  }
  // On success size is the length without the terminator, so this trims the unused rest of the
  // buffer.
  out.resize(size);
  return utf8Text(out);
}

class winhttpExchange {
 public:
  winhttpExchange(const httpRequest& request, const httpOptions& options, httpReceiver& receiver)
      : request_(request), options_(options), receiver_(receiver) {}

  status run() {
    // This lookup stands for the whole library being present. It has to come first, because the
    // later WinHTTP calls use their pointers without testing them.
    if (!WINHTTP(WinHttpOpen)) return fail("The system's HTTP client (winhttp.dll) is missing.");
    auto roots = extraTrustedRoots(options_);
    if (!roots) return fail(roots.error());
    roots_ = std::move(*roots);

    return followRedirects(request_, options_.redirects,
                           [this](const std::string& url,
                                  const std::string& method) -> result<std::optional<redirect>> {
                             std::optional<std::string> location;
                             int status = 0;
                             if (auto ran = runHop(url, method, location, status); !ran)
                               return fail(ran.error());
                             // No location means that runHop has already passed the final answer
                             // to the receiver, so the chain ends here.
                             if (!location) return std::nullopt;
                             auto target = resolveLocation(url, *location);
                             if (!target) return fail(options_.redirects.refusal);
                             return redirect{status, std::move(*target)};
                           });
  }

 private:
  // Waits for the operation in flight: done, failed, cancelled or out of time. A stop
  // request is seen within stopCheck: a std::stop_callback would be quicker, but its
  // removal waits on a semaphore that can miss its wake-up with the mingw runtime.
  status await(asyncState& state, clock::time_point until, const std::string& url) {
    // In milliseconds, the longest single wait before the stop token and the clock are looked at
    // again.
    constexpr long long stopCheck = 20;
    for (;;) {
      // Tested before the clock, so an exchange both stopped and out of time reports cancellation.
      // An early return leaves the operation running; the caller must then leave the hop, which
      // closes the request, and not start another operation on the same state.
      if (options_.stop.stop_requested()) return fail(std::string(httpCancelledMessage));
      auto now = clock::now();
      if (now >= until) return fail(std::string(httpTimeoutMessage));
      // The cast rounds down, so with 0.4 ms left the wait would be 0 and the loop would spin;
      // adding 1 makes it 1 ms. With 500 ms left the result is 501, which stopCheck cuts to 20.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
      DWORD waited = WaitForSingleObject(state.done, static_cast<DWORD>(std::min(wait, stopCheck)));
      if (waited == WAIT_OBJECT_0) {
        if (state.failure != 0) return fail(exchangeError(state.failure, state.secureFailure, url));
        return {};
      }
      if (waited != WAIT_TIMEOUT) return fail(lastOSError());
    }
  }

  // The session for one address: its environment proxy, else the system's settings.
  result<internetHandle> openSession(const std::string& url, std::optional<namedProxy>& proxy) {
    std::wstring agent;
    for (const auto& h : request_.headers) {
      // WinHTTP takes the agent when a session is opened, so the header is used here and skipped
      // when runHop adds the others. If it occurs more than once, the last one counts.
      if (h.name.size() == 10 && equalASCII(h.name, "User-Agent")) agent = wideText(h.value);
    }
    const wchar_t* agentText = agent.empty() ? nullptr : agent.c_str();
    if (auto value = environmentProxy(url)) {
      auto named = proxyFor(*value);
      if (!named) return fail(named.error());
      // Handed back to runHop, because the proxy's user and password are set on the request
      // handle, which does not exist yet.
      proxy = std::move(*named);
      HINTERNET session =
          WINHTTP(WinHttpOpen)(agentText, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy->server.c_str(),
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
      if (!session) return fail(exchangeError(GetLastError(), 0, url));
      return internetHandle(session);
    }
    // Automatic (WPAD and the user's settings) where the system has it (Windows 8.1 and
    // later), else the machine's configured proxy.
    HINTERNET session =
        WINHTTP(WinHttpOpen)(agentText, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!session) {
      session =
          WINHTTP(WinHttpOpen)(agentText, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    }
    if (!session) return fail(exchangeError(GetLastError(), 0, url));
    return internetHandle(session);
  }

  static bool equalASCII(std::string_view a, std::string_view b) {
    // The form with both end iterators also compares the lengths, so a name that is merely a
    // prefix of the other does not match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ::tolower(x) == ::tolower(y); });
  }

  status setOption(HINTERNET handle, DWORD option, const void* value, DWORD size,
                   const std::string& url) {
    if (!WINHTTP(WinHttpSetOption)(handle, option, const_cast<void*>(value), size)) {
      return fail(exchangeError(GetLastError(), 0, url));
    }
    return {};
  }

  // One request. `location` is set when the answer is a redirect.
  status runHop(const std::string& url, const std::string& method,
                std::optional<std::string>& location, int& statusCode) {
    auto parts = crack(url);
    if (!parts) return fail(parts.error());
    std::optional<namedProxy> proxy;
    // The session, connection and request are destroyed in reverse order of declaration, so
    // whichever way the hop returns, the request closes before the connection and the connection
    // before the session.
    auto session = openSession(url, proxy);
    if (!session) return fail(session.error());
    // Set before the other handles are made, since they inherit the callback from the session. The
    // HANDLES flag matters for memory: without it HANDLE_CLOSING would not arrive and the holder
    // would not be freed.
    if (WINHTTP(WinHttpSetStatusCallback)(session->get(), onStatus,
                                          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                              WINHTTP_CALLBACK_FLAG_HANDLES |
                                              WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                                          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return fail(exchangeError(GetLastError(), 0, url));
    }
    internetHandle connection(
        WINHTTP(WinHttpConnect)(session->get(), parts->host.c_str(), parts->port, 0));
    if (!connection) return fail(exchangeError(GetLastError(), 0, url));
    std::wstring verb = wideText(method);
    internetHandle request(WINHTTP(WinHttpOpenRequest)(
        connection.get(), verb.c_str(), parts->target.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, parts->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(exchangeError(GetLastError(), 0, url));

    // From here the callback owns one reference, dropped when the handle closes.
    auto* holder = new stateHolder(std::make_shared<asyncState>());
    // From here on the hop uses its own copy, not the holder, which belongs to the callback once
    // the context is set.
    stateHolder state = *holder;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
    if (!state->done || !WINHTTP(WinHttpSetOption)(request.get(), WINHTTP_OPTION_CONTEXT_VALUE,
                                                   &context, sizeof context)) {
      // The context was not set, so the closing notification will carry zero and onStatus will
      // return early; the holder has to be freed here.
      delete holder;
      return fail(lastOSError());
    }

    // Redirects are followed here, by the exchange's rule. Every exchange makes its own
    // connection: Wine shares idle connections between sessions, so a connection
    // accepted under one exchange's trust would otherwise serve another.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    if (auto set = setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features,
                             sizeof features, url);
        !set) {
      return set;
    }
    if (parts->secure) {
      // The chain is checked here, against the system's roots and the given ones; WinHTTP
      // still checks the name, the dates and the usage.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      if (auto set =
              setOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags, url);
          !set) {
        return set;
      }
    }
    if (proxy && !proxy->user.empty()) {
      WINHTTP(WinHttpSetOption)
      (request.get(), WINHTTP_OPTION_PROXY_USERNAME, proxy->user.data(),
       static_cast<DWORD>(proxy->user.size()));
      WINHTTP(WinHttpSetOption)
      (request.get(), WINHTTP_OPTION_PROXY_PASSWORD, proxy->password.data(),
       static_cast<DWORD>(proxy->password.size()));
    }
    // WinHTTP's own limits stay out of the way of the exchange's.
    auto started = clock::now();
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - started);
    // The deadline runs from the start of the exchange, so earlier hops may have used it up.
    if (remaining.count() <= 0) return fail(std::string(httpTimeoutMessage));
    // One second more than is left, so that await's own deadline strikes first: 30000 ms left
    // gives 31000. The cap is there because WinHttpSetTimeouts takes int.
    int limit = static_cast<int>(std::min<long long>(remaining.count() + 1000, INT_MAX));
    WINHTTP(WinHttpSetTimeouts)(request.get(), limit, limit, limit, limit);
    // The header limit starts anew with each hop but cannot pass the overall deadline. With 20 s
    // left, a limit of 5 s ends after 5 s and one of 25 s after 20 s. It also covers sending the
    // request and its body.
    auto headersDeadline = options_.headersTimeout
                               ? std::min(deadline_, started + *options_.headersTimeout)
                               : deadline_;

    for (const auto& h : request_.headers) {
      if (equalASCII(h.name, "User-Agent")) continue;
      std::wstring line = wideText(h.name + ": " + h.value);
      // ADD with REPLACE adds a missing header and overwrites one already there, so a name given
      // twice ends up with its later value.
      if (!WINHTTP(WinHttpAddRequestHeaders)(
              request.get(), line.c_str(), static_cast<DWORD>(line.size()),
              WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return fail(exchangeError(GetLastError(), 0, url));
      }
    }

    // The body waits until the server's certificate has been checked.
    DWORD bodySize =
        request_.body && method != "GET" ? static_cast<DWORD>(request_.body->size()) : 0;
    // The total length is announced although no data goes along, so the headers can state the
    // body's size before WinHttpWriteData supplies it.
    if (!WINHTTP(WinHttpSendRequest)(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                     WINHTTP_NO_REQUEST_DATA, 0, bodySize, context)) {
      return fail(exchangeError(GetLastError(), 0, url));
    }
    if (auto sent = await(*state, headersDeadline, url); !sent) return sent;
    if (parts->secure) {
      // The unknown-CA flag makes WinHTTP accept a chain with an unknown root, so this check must
      // stay ahead of the body and of any reading of the answer.
      if (auto trusted = checkCertificate(request.get(), parts->host); !trusted) return trusted;
    }
    if (bodySize > 0) {
      // The count pointer is null because in asynchronous mode the outcome comes through the
      // callback; the same holds for the query and read calls below.
      if (!WINHTTP(WinHttpWriteData)(request.get(), request_.body->data(), bodySize, nullptr)) {
        return fail(exchangeError(GetLastError(), 0, url));
      }
      if (auto written = await(*state, headersDeadline, url); !written) return written;
    }
    if (!WINHTTP(WinHttpReceiveResponse)(request.get(), nullptr)) {
      return fail(exchangeError(GetLastError(), 0, url));
    }
    if (auto received = await(*state, headersDeadline, url); !received) return received;

    auto head = responseHead(request.get(), url);
    if (!head) return fail(head.error());
    statusCode = head->status;
    if (isRedirect(head->status)) {
      // A redirect with a Location is kept from the receiver. One without is treated as an
      // ordinary final answer and goes on to it.
      if ((location = head->header("Location"))) return {};
    }
    if (auto accepted = receiver_.headers(*head); !accepted) return accepted;

    std::uint64_t received = 0;
    for (;;) {
      // Asking what is there first makes each read return what has arrived instead of
      // waiting for a full buffer.
      if (!WINHTTP(WinHttpQueryDataAvailable)(request.get(), nullptr)) {
        return fail(exchangeError(GetLastError(), 0, url));
      }
      // Once the headers are in, only the overall deadline applies.
      if (auto available = await(*state, deadline_, url); !available) return available;
      if (state->bytes == 0) return {};
      // The buffer bounds a read: if 150000 bytes are ready, 65536 are taken now and the next
      // round asks again.
      DWORD wanted = std::min<DWORD>(state->bytes, readSize);
      if (!WINHTTP(WinHttpReadData)(request.get(), state->buffer, wanted, nullptr)) {
        return fail(exchangeError(GetLastError(), 0, url));
      }
      if (auto read = await(*state, deadline_, url); !read) return read;
      if (state->bytes == 0) return {};
      // Checked before delivery, so the receiver is not handed the piece that crosses the limit.
      // With a limit of 100000 and 65536 received, 40000 more make 105536 and fail; reaching
      // exactly 100000 passes.
      if (options_.bodyLimit && received + state->bytes > *options_.bodyLimit) {
        return fail(std::string(httpBodyLimitMessage));
      }
      received += state->bytes;
      // The view points into the buffer that the next read overwrites, so a receiver must copy
      // what it wants to keep. A failure it returns ends the transfer.
      if (auto taken = receiver_.body(std::string_view(state->buffer, state->bytes)); !taken) {
        return taken;
      }
    }
  }

  status checkCertificate(HINTERNET request, const std::wstring& host) {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    // The query hands over a certificate context that the caller has to free, which is done below
    // whether or not the chain check succeeds.
    if (!WINHTTP(WinHttpQueryOption)(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate,
                                     &size) ||
        !certificate) {
      return fail(std::string(httpUntrustedMessage) + ": the server sent no certificate");
    }
    auto checked = checkServerChain(certificate, roots_, host);
    freeCertificate(certificate);
    return checked;
  }

  static void freeCertificate(PCCERT_CONTEXT certificate) {
    static systemDLL crypt32("crypt32.dll");
    if (auto free =
            crypt32.function<decltype(CertFreeCertificateContext)>("CertFreeCertificateContext")) {
      free(certificate);
    }
  }

  static result<httpResponseHead> responseHead(HINTERNET request, const std::string& url) {
    auto query = WINHTTP(WinHttpQueryHeaders);
    DWORD size = 0;
    // Called without a buffer, this is expected to fail; its purpose is to put the needed size, in
    // bytes, into size.
    query(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
          WINHTTP_NO_HEADER_INDEX);
    // Bytes become characters, with one to spare: 200 bytes give 101 characters, and the second
    // call is told 202 bytes.
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    if (!query(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
               &size, WINHTTP_NO_HEADER_INDEX)) {
      return fail(exchangeError(GetLastError(), 0, url));
    }
    // After success size is the byte count without the terminator.
    raw.resize(size / sizeof(wchar_t));
    httpResponseHead head;
    head.url = url;
    std::string text = utf8Text(raw);
    std::string_view rest = text;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      auto line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // A line that is neither a status line nor a header, such as the empty one at the end, is
      // skipped. If several status lines occur, the last one counts.
      if (auto code = statusFromLine(line)) {
        head.status = *code;
      } else if (auto header = headerFromLine(line)) {
        head.headers.push_back(std::move(*header));
      }
    }
    if (head.status == 0) return fail("The server's answer has no status line.");
    return head;
  }

  const httpRequest& request_;
  const httpOptions& options_;
  httpReceiver& receiver_;
  // The clock starts when the exchange is constructed and is shared by all its hops. Members are
  // initialised in the order of declaration, so options_ must stay above this line.
  clock::time_point deadline_ = clock::now() + options_.timeout;
  // Filled by run before the first hop, then read by checkCertificate on each secure one.
  std::string roots_;
};

}  // namespace

status httpExchange(const httpRequest& request, const httpOptions& options,
                    httpReceiver& receiver) {
  // A stop requested beforehand is answered without loading the extra roots or opening a session.
  if (options.stop.stop_requested()) return fail(std::string(httpCancelledMessage));
  return winhttpExchange(request, options, receiver).run();
}

}  // namespace talvek::platform
