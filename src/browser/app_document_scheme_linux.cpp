/*
 * Serves one local HTML file to the web view under an application scheme instead of its file URL.
 * install registers the handler with the context, serve chooses the file and returns the address
 * to load, and onRequest answers the requests for it. path_ and address_ link the last two: until
 * serve has succeeded once, every request ends as not found.
 */
#include "browser/app_document_scheme_linux.h"

#include <gio/gio.h>

#include <memory>

#include "browser/browser_binding.h"

namespace talvek {
namespace {

struct gFree {
  void operator()(char* p) const { g_free(p); }
};
using gText = std::unique_ptr<char, gFree>;

struct gObjectUnref {
  void operator()(void* p) const { g_object_unref(p); }
};

}  // namespace

// The context owns the server through the destroy callback; the returned pointer is borrowed and
// must not be deleted by the caller.
appDocumentServer* appDocumentServer::install(const webkitLibrary& webkit,
                                              WebKitWebContext* context) {
  auto* server = new appDocumentServer(webkit);
  webkit.webkit_web_context_register_uri_scheme(
      context, appDocumentScheme, &appDocumentServer::onRequest, server,
      [](gpointer data) { delete static_cast<appDocumentServer*>(data); });
  webkit.webkit_security_manager_register_uri_scheme_as_secure(
      webkit.webkit_web_context_get_security_manager(context), appDocumentScheme);
  return server;
}

result<std::string> appDocumentServer::serve(const std::string& fileURL) {
  GError* error = nullptr;
  gText path(g_filename_from_uri(fileURL.c_str(), nullptr, &error));
  if (path == nullptr) {
    std::string text = error != nullptr ? error->message : "not a file URL";
    if (error != nullptr) g_error_free(error);
    return fail("The document cannot be opened: " + text);
  }
  gText name(g_path_get_basename(path.get()));
  gText display(g_filename_display_name(name.get()));
  gText escaped(
      g_uri_escape_string(display.get(), G_URI_RESERVED_CHARS_ALLOWED_IN_PATH_ELEMENT, FALSE));
  // Set only after the conversion has succeeded, so a failed call leaves the earlier document in
  // service.
  path_ = path.get();
  address_ = std::string(appDocumentScheme) + "://app/" + escaped.get();
  return address_;
}

void appDocumentServer::onRequest(WebKitURISchemeRequest* request, gpointer self) {
  auto* server = static_cast<appDocumentServer*>(self);
  const webkitLibrary& webkit = server->webkit_;
  const char* address = webkit.webkit_uri_scheme_request_get_uri(request);
  GError* error = nullptr;
  // The request only decides whether to answer: the file opened is path_, never a path taken from
  // the address.
  if (server->path_.empty() || address == nullptr ||
      !isAllowedDocument(server->address_, address, false)) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found.");
  }
  std::unique_ptr<GFileInputStream, gObjectUnref> stream;
  if (error == nullptr) {
    std::unique_ptr<GFile, gObjectUnref> file(g_file_new_for_path(server->path_.c_str()));
    stream.reset(g_file_read(file.get(), nullptr, &error));
  }
  // Without a stream, error is set, either by the check above or by g_file_read, so both failures
  // end here.
  if (stream == nullptr) {
    webkit.webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Without a charset, as for a file: the document's own declaration decides.
  webkit.webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream.get()), -1, "text/html");
}

}  // namespace talvek
