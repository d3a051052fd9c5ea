#pragma once

// libcurl, loaded when first needed (only for *_linux.cpp files).

// Its type-checking macros share the functions' names, which are members here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <memory>

#include "base/error.h"
#include "platform/system_library_linux.h"

namespace talvek::platform {

#define TALVEK_CURL_FUNCTIONS(X) \
  X(curl_easy_cleanup)           \
  X(curl_easy_getinfo)           \
  X(curl_easy_init)              \
  X(curl_easy_setopt)            \
  X(curl_easy_strerror)          \
  X(curl_free)                   \
  X(curl_global_init)            \
  X(curl_multi_add_handle)       \
  X(curl_multi_cleanup)          \
  X(curl_multi_info_read)        \
  X(curl_multi_init)             \
  X(curl_multi_perform)          \
  X(curl_multi_poll)             \
  X(curl_multi_remove_handle)    \
  X(curl_multi_wakeup)           \
  X(curl_slist_append)           \
  X(curl_slist_free_all)         \
  X(curl_url)                    \
  X(curl_url_cleanup)            \
  X(curl_url_get)                \
  X(curl_url_set)

struct curlLibrary {
  TALVEK_LIBRARY_FUNCTIONS(TALVEK_CURL_FUNCTIONS)
};

// libcurl, loaded and set up (curl_global_init) the first time; the same at every later
// call, or the reason it cannot be loaded.
result<const curlLibrary*> loadCurl();
// The functions, once loadCurl has succeeded.
inline const curlLibrary& curl() { return **loadCurl(); }

// A parsed URL (curl_url), freed with it.
struct curlURLFree {
  void operator()(CURLU* url) const { curl().curl_url_cleanup(url); }
};
using curlURL = std::unique_ptr<CURLU, curlURLFree>;

}  // namespace talvek::platform
