#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "base/error.h"
#include "browser/webkit_library_linux.h"

namespace talvek {

// The launcher's own URL scheme for the application document.
inline constexpr char appDocumentScheme[] = "talvek-app";

// Serves one local file to the views of a web context as
// "talvek-app://app/<the file's name>", and nothing else of the scheme. WebKit gives a
// document loaded from a file URL an opaque origin and hides the details of its
// uncaught errors ("Script error."); letting file URLs read each other would lift that,
// but also let the page read any local file. Served this way the document has an origin
// of its own, a secure one, and its files stay out of reach.
class appDocumentServer {
 public:
  // Registers the scheme on `context`, which owns the returned server.
  static appDocumentServer* install(const webkitLibrary& webkit, WebKitWebContext* context);

  // Serves the file named by `fileURL` from now on, replacing the file served before;
  // returns the address it is served at. Refuses a URL that is not a local file's.
  result<std::string> serve(const std::string& fileURL);

 private:
  explicit appDocumentServer(const webkitLibrary& webkit) : webkit_(webkit) {}
  static void onRequest(WebKitURISchemeRequest* request, gpointer self);

  const webkitLibrary& webkit_;
  std::string path_;     // the file, in the file system's encoding
  std::string address_;  // where it is served
};

}  // namespace talvek
