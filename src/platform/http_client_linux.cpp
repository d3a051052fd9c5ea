#include <algorithm>
#include <memory>

#include "platform/curl_library_linux.h"
#include "platform/http_client.h"

namespace talvek::platform {
namespace {

using namespace http_detail;
using clock = std::chrono::steady_clock;

struct easyDeleter {
  void operator()(CURL* easy) const { curl().curl_easy_cleanup(easy); }
};
struct multiDeleter {
  void operator()(CURLM* multi) const { curl().curl_multi_cleanup(multi); }
};
struct listDeleter {
  void operator()(curl_slist* list) const { curl().curl_slist_free_all(list); }
};

// One request of the exchange (the first, or one after a redirect) and what came back.
struct hop {
  httpReceiver& receiver;
  const httpOptions& options;
  std::string url;
  int status = 0;
  std::vector<httpHeader> headers;
  bool headersDone = false;
  bool redirect = false;
  std::uint64_t bodyBytes = 0;
  std::optional<error> stopped;  // the receiver's error or the body limit
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& h = *static_cast<hop*>(user);
  std::string_view line(data, size * count);
  if (auto code = statusFromLine(line)) {
    h.status = *code;
    h.headers.clear();
  } else if (auto header = headerFromLine(line)) {
    h.headers.push_back(std::move(*header));
  } else if (line.find_first_not_of("\r\n") == std::string_view::npos && h.status >= 200) {
    h.headersDone = true;
    httpResponseHead head{h.status, h.headers, h.url};
    if (isRedirect(h.status) && head.header("Location")) {
      h.redirect = true;
      return 0;  // the body of a redirect is not wanted
    }
    auto accepted = h.receiver.headers(head);
    if (!accepted) {
      h.stopped = accepted.error();
      return 0;
    }
  }
  return line.size();
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& h = *static_cast<hop*>(user);
  std::size_t length = size * count;
  if (h.options.bodyLimit && h.bodyBytes + length > *h.options.bodyLimit) {
    h.stopped = error{std::string(httpBodyLimitMessage)};
    return CURL_WRITEFUNC_ERROR;
  }
  h.bodyBytes += length;
  auto taken = h.receiver.body(std::string_view(data, length));
  if (!taken) {
    h.stopped = taken.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// The absolute address a Location value leads to from base.
result<std::string> resolveLocation(const std::string& base, const std::string& location) {
  curlURL url(curl().curl_url());
  char* resolved = nullptr;
  if (!url || curl().curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl().curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK ||
      curl().curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
    return fail("The server redirected to an invalid address.");
  }
  std::string text(resolved);
  curl().curl_free(resolved);
  return text;
}

error transferError(CURLcode code, const char* detail, const std::string& url) {
  std::string reason = detail[0] != '\0' ? detail : curl().curl_easy_strerror(code);
  error cause{reason, code};
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return error{std::string(httpTimeoutMessage), code};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return wrap(httpUntrustedMessage, cause);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return error{"The address " + url + " is not valid.", code};
    default:
      return wrap("Could not reach " + addressHost(url), cause);
  }
}

class curlExchange {
 public:
  curlExchange(const httpRequest& request, const httpOptions& options, httpReceiver& receiver)
      : request_(request), options_(options), receiver_(receiver) {}

  status run() {
    easy_.reset(curl().curl_easy_init());
    multi_.reset(curl().curl_multi_init());
    if (!easy_ || !multi_) return fail("The HTTP client could not be set up.");
    if (auto set = setCommon(); !set) return set;
    std::stop_callback wake(options_.stop, [this] { curl().curl_multi_wakeup(multi_.get()); });

    return followRedirects(
        request_, options_.redirects,
        [this](const std::string& url,
               const std::string& method) -> result<std::optional<redirect>> {
          hop h{receiver_, options_, url};
          if (auto ran = runHop(h, method); !ran) return fail(ran.error());
          if (!h.redirect) return std::nullopt;
          auto location = httpResponseHead{h.status, h.headers}.header("Location");
          auto target = resolveLocation(url, *location);
          if (!target) return fail(options_.redirects.refusal);
          return redirect{h.status, std::move(*target)};
        });
  }

 private:
  status setCommon() {
    CURL* e = easy_.get();
    curl().curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // No Accept-Encoding of curl's own and nothing decoded: the body as sent.
    curl().curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl().curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl().curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
    curl().curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl().curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl().curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 1L);
    for (const auto& header : request_.headers) {
      std::string line = header.name + (header.value.empty() ? ";" : ": " + header.value);
      curl_slist* added = curl().curl_slist_append(headerList_.get(), line.c_str());
      if (!added) return fail("The HTTP client could not be set up.");
      headerList_.release();
      headerList_.reset(added);
    }
    curl().curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_.get());
    auto extra = extraTrustedRoots(options_);
    if (!extra) return fail(extra.error());
    if (!extra->empty()) {
      // The blob replaces the default bundle file, so that file comes first in it; the
      // default certificate folder stays in use.
      char* bundle = nullptr;
      if (curl().curl_easy_getinfo(e, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle != nullptr) {
        if (auto system = readTrustedRoots(bundle)) roots_ = std::move(*system) + "\n";
      }
      roots_ += *extra;
      curl_blob blob{roots_.data(), roots_.size(), CURL_BLOB_NOCOPY};
      curl().curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    }
    return {};
  }

  status runHop(hop& h, const std::string& method) {
    CURL* e = easy_.get();
    errorText_[0] = '\0';
    curl().curl_easy_setopt(e, CURLOPT_URL, h.url.c_str());
    auto proxy = environmentProxy(h.url);
    curl().curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl().curl_easy_setopt(e, CURLOPT_HEADERDATA, &h);
    curl().curl_easy_setopt(e, CURLOPT_WRITEDATA, &h);
    if (method == "GET") {
      curl().curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      const std::string& body = request_.body ? *request_.body : empty_;
      curl().curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl().curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
      if (method != "POST") curl().curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    auto started = clock::now();
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - started);
    if (remaining.count() <= 0) return fail(std::string(httpTimeoutMessage));
    curl().curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    auto headersDeadline = options_.headersTimeout
                               ? std::min(deadline_, started + *options_.headersTimeout)
                               : deadline_;

    CURLM* m = multi_.get();
    if (curl().curl_multi_add_handle(m, e) != CURLM_OK)
      return fail("The HTTP client could not start.");
    CURLcode finished = CURLE_OK;
    status outcome;
    for (bool done = false; !done;) {
      int running = 0;
      if (curl().curl_multi_perform(m, &running) != CURLM_OK) {
        outcome = fail("The HTTP client failed.");
        break;
      }
      int left = 0;
      while (CURLMsg* message = curl().curl_multi_info_read(m, &left)) {
        if (message->msg == CURLMSG_DONE) {
          finished = message->data.result;
          done = true;
        }
      }
      if (done || running == 0) break;
      if (options_.stop.stop_requested()) {
        outcome = fail(std::string(httpCancelledMessage));
        break;
      }
      auto now = clock::now();
      auto until = h.headersDone ? deadline_ : headersDeadline;
      if (now >= until) {
        outcome = fail(std::string(httpTimeoutMessage));
        break;
      }
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
      curl().curl_multi_poll(m, nullptr, 0, static_cast<int>(std::min<long long>(wait, 60000)),
                             nullptr);
    }
    curl().curl_multi_remove_handle(m, e);
    if (!outcome) return outcome;
    if (h.stopped) return fail(*h.stopped);
    if (h.redirect) return {};
    if (finished != CURLE_OK) return fail(transferError(finished, errorText_, h.url));
    return {};
  }

  const httpRequest& request_;
  const httpOptions& options_;
  httpReceiver& receiver_;
  clock::time_point deadline_ = clock::now() + options_.timeout;
  std::unique_ptr<CURL, easyDeleter> easy_;
  std::unique_ptr<CURLM, multiDeleter> multi_;
  std::unique_ptr<curl_slist, listDeleter> headerList_;
  std::string roots_;
  std::string empty_;
  char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace

status httpExchange(const httpRequest& request, const httpOptions& options,
                    httpReceiver& receiver) {
  if (options.stop.stop_requested()) return fail(std::string(httpCancelledMessage));
  if (auto loaded = loadCurl(); !loaded) return fail(loaded.error());
  return curlExchange(request, options, receiver).run();
}

}  // namespace talvek::platform
