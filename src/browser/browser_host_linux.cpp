#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "base/nonce.h"
#include "browser/app_document_scheme_linux.h"
#include "browser/browser_binding.h"
#include "browser/browser_host.h"
#include "browser/webkit_library_linux.h"
#include "platform/gtk_display_linux.h"
#include "platform/path_text.h"

namespace talvek {
namespace {

constexpr char handlerName[] = "talvekBridge";

// The application window over WebKitGTK: a GTK window holding one web view whose
// profile lives in the workspace.
class gtkBrowserHost final : public browserHost {
 public:
  ~gtkBrowserHost() override {
    destroy();
    if (content_ != nullptr) {
      g_signal_handlers_disconnect_by_data(content_, this);
      g_object_unref(content_);
    }
  }

  // The browser without its window: the web view, loading an empty page so that its web
  // and network processes start at once.
  status start(const browserWindowOptions& options);

  status openWindow(const browserWindowOptions& options) override;

  status bind(const std::string& name, boundFunction function) override {
    functions_[name] = std::move(function);
    std::string transport =
        std::string("m=>window.webkit.messageHandlers.") + handlerName + ".postMessage(m)";
    addScript(bindingScript(name, token_, transport));
    return {};
  }

  status addInitScript(const std::string& script) override {
    addScript(script);
    return {};
  }

  // A local file is shown through the launcher's own scheme (see appDocumentServer).
  status navigate(const std::string& url) override {
    if (view_ == nullptr) return fail("The application window is closed.");
    std::string address = url;
    if (url.starts_with("file:")) {
      auto served = documents_->serve(url);
      if (!served) return fail(served.error());
      address = *served;
    }
    allowed_ = address;
    webkit_->webkit_web_view_load_uri(view_, address.c_str());
    return {};
  }

  // A failing script of the launcher's own (an answer to a page without __posFinish) is
  // no page error: evaluate_javascript would dispatch an uncaught exception to the page
  // as a window 'error' event, so each script runs inside a try statement of its own.
  // Running it as a function body (call_async_javascript_function) keeps the exception
  // away as well, but costs a compiled async function and a promise per script, about a
  // third more per answer. The launcher's scripts are well-formed by construction (their
  // values are script-safe JSON), so no syntax error can escape the try. The last
  // statement makes the completion value undefined: nothing is converted to send back.
  void evaluateEach(const std::vector<std::string>& scripts) override {
    if (view_ == nullptr || scripts.empty()) return;
    std::string guarded;
    for (const auto& script : scripts) guarded += "try{" + script + "\n}catch(e){}";
    guarded += "void 0";
    webkit_->webkit_web_view_evaluate_javascript(view_, guarded.data(),
                                                 static_cast<gssize>(guarded.size()), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  }

  void evaluateUnguarded(const std::string& script) override {
    if (view_ == nullptr) return;
    webkit_->webkit_web_view_evaluate_javascript(view_, script.data(),
                                                 static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  }

  windowHandle window() const override { return window_; }

  void setMinimumSize(int width, int height) override {
    if (window_ == nullptr) return;
    GdkGeometry limits{};
    limits.min_width = width;
    limits.min_height = height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
  }

  void run() override {
    if (window_ != nullptr) gtk_main();
  }

  void destroy() override {
    if (window_ != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(window_));
    } else if (view_ != nullptr) {
      // Started, never put into a window: the host holds the only reference.
      gtk_widget_destroy(GTK_WIDGET(view_));
      g_object_unref(view_);
      view_ = nullptr;
    }
  }

 private:
  void addScript(const std::string& source) {
    WebKitUserScript* script = webkit_->webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_->webkit_user_content_manager_add_script(content_, script);
    webkit_->webkit_user_script_unref(script);
  }

  // Answers one call of a bound function; only the allowed document may call.
  void answer(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto refuse = [&](const std::string& text) {
      webkit_->webkit_script_message_reply_return_error_message(reply, text.c_str());
    };
    const char* shown = view_ == nullptr ? nullptr : webkit_->webkit_web_view_get_uri(view_);
    if (shown == nullptr || !isAllowedDocument(allowed_, shown, false)) {
      return refuse("The request did not come from the application's document.");
    }
    gchar* text = webkit_->jsc_value_to_string(value);
    auto call = readBindingCall(text == nullptr ? "" : text, token_);
    g_free(text);
    if (!call) return refuse(call.error().text);
    auto function = functions_.find(call->name);
    if (function == functions_.end()) return refuse("The request is not valid.");
    auto answered = function->second(std::move(call->arguments));
    if (!answered) return refuse(answered.error().text);
    std::string json = answered->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* result =
        webkit_->jsc_value_new_from_json(webkit_->jsc_value_get_context(value), json.c_str());
    webkit_->webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  }

  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* host = static_cast<gtkBrowserHost*>(self);
    try {
      host->answer(value, reply);
    } catch (...) {
      host->webkit_->webkit_script_message_reply_return_error_message(reply, "The request failed.");
    }
    return TRUE;
  }

  // Only the document the host was asked to open may be shown, in the window and in
  // its frames; no new windows and no downloads.
  static gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer self) {
    auto* host = static_cast<gtkBrowserHost*>(self);
    const webkitLibrary& webkit = *host->webkit_;
    // The decision's class is the one its type names.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (webkit.webkit_response_policy_decision_is_mime_type_supported(
              reinterpret_cast<WebKitResponsePolicyDecision*>(decision))) {
        return FALSE;
      }
      webkit.webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit.webkit_navigation_policy_decision_get_navigation_action(
              reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
      const char* uri =
          webkit.webkit_uri_request_get_uri(webkit.webkit_navigation_action_get_request(action));
      if (uri != nullptr && isAllowedFrameDocument(host->allowed_, uri, false)) {
        webkit.webkit_policy_decision_use(decision);
        return TRUE;
      }
    }
    webkit.webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    const webkitLibrary& webkit = *static_cast<gtkBrowserHost*>(self)->webkit_;
    if (!G_TYPE_CHECK_INSTANCE_TYPE(request, webkit.webkit_clipboard_permission_request_get_type()))
      return FALSE;
    webkit.webkit_permission_request_allow(request);
    return TRUE;
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    return TRUE;
  }

  static void onZoom(WebKitWebView* view, GParamSpec*, gpointer self) {
    const webkitLibrary& webkit = *static_cast<gtkBrowserHost*>(self)->webkit_;
    if (webkit.webkit_web_view_get_zoom_level(view) != 1.0)
      webkit.webkit_web_view_set_zoom_level(view, 1.0);
  }

  // WebKitGTK magnifies the page on a two-finger pinch: a touchpad pinch reaches its
  // zoom gesture through the view's "event" signal, a touch screen pinch through the
  // touch events of a second finger. Neither reaches the view; one finger still taps,
  // drags and scrolls.
  static gboolean onEvent(GtkWidget*, GdkEvent* event, gpointer) {
    return gdk_event_get_event_type(event) == GDK_TOUCHPAD_PINCH ? GDK_EVENT_STOP
                                                                 : GDK_EVENT_PROPAGATE;
  }

  static gboolean onTouch(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* host = static_cast<gtkBrowserHost*>(self);
    GdkEventSequence* sequence = gdk_event_get_event_sequence(event);
    GdkEventType type = gdk_event_get_event_type(event);
    if (type == GDK_TOUCH_BEGIN && host->firstTouch_ == nullptr) host->firstTouch_ = sequence;
    bool first = sequence == host->firstTouch_;
    if (first && (type == GDK_TOUCH_END || type == GDK_TOUCH_CANCEL)) host->firstTouch_ = nullptr;
    return first ? GDK_EVENT_PROPAGATE : GDK_EVENT_STOP;
  }

  static gboolean onFocus(GtkWidget*, GdkEvent*, gpointer self) {
    auto* host = static_cast<gtkBrowserHost*>(self);
    if (host->view_ != nullptr) gtk_widget_grab_focus(GTK_WIDGET(host->view_));
    return FALSE;
  }

  static void onDestroy(GtkWidget*, gpointer self) {
    auto* host = static_cast<gtkBrowserHost*>(self);
    host->window_ = nullptr;
    host->view_ = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  const webkitLibrary* webkit_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkEventSequence* firstTouch_ = nullptr;  // the finger the view follows; others are held back
  WebKitUserContentManager* content_ = nullptr;
  appDocumentServer* documents_ = nullptr;  // owned by the web context
  std::string token_;
  std::string allowed_;
  std::map<std::string, boundFunction> functions_;
};

status gtkBrowserHost::start(const browserWindowOptions& options) {
  if (!platform::gtkDisplayReady()) return fail("The display cannot be opened.");
  auto webkit = loadWebKit();
  if (!webkit) return fail(webkit.error());
  webkit_ = *webkit;
  auto token = newNonce();
  if (!token) return fail(token.error());
  token_ = *token;

  std::error_code ignored;
  std::filesystem::create_directories(options.userDataFolder, ignored);
  std::string data = platform::utf8FromPath(options.userDataFolder / "webkit-data");
  std::string cache = platform::utf8FromPath(options.userDataFolder / "webkit-cache");
  WebKitWebsiteDataManager* profile = webkit_->webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_->webkit_web_context_new_with_website_data_manager(profile);
  g_object_unref(profile);
  documents_ = appDocumentServer::install(*webkit_, context);

  WebKitSettings* settings = webkit_->webkit_settings_new();
  webkit_->webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_->webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_->webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  content_ = webkit_->webkit_user_content_manager_new();
  if (!webkit_->webkit_user_content_manager_register_script_message_handler_with_reply(
          content_, handlerName, nullptr)) {
    g_object_unref(settings);
    g_object_unref(context);
    return fail("The browser bridge cannot be set up.");
  }
  g_signal_connect(content_,
                   (std::string("script-message-with-reply-received::") + handlerName).c_str(),
                   G_CALLBACK(onMessage), this);

  view_ = static_cast<WebKitWebView*>(g_object_new(webkit_->webkit_web_view_get_type(),
                                                   "web-context", context, "user-content-manager",
                                                   content_, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(context);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onPolicy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(onPermission), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(onZoom), this);
  g_signal_connect(view_, "event", G_CALLBACK(onEvent), this);
  g_signal_connect(view_, "touch-event", G_CALLBACK(onTouch), this);
  g_object_ref_sink(view_);
  // Allowed before any document is (onPolicy); the page has no bridge and no scripts.
  webkit_->webkit_web_view_load_uri(view_, "about:blank");
  return {};
}

status gtkBrowserHost::openWindow(const browserWindowOptions& options) {
  if (view_ == nullptr || window_ != nullptr) return fail("The browser is not ready for a window.");
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, options.width, options.height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_unref(view_);  // the window holds it now
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocus), this);
  if (options.creationHook) options.creationHook(window_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

}  // namespace

std::string browserHostFailureText(const error& cause) {
  return "WebKitGTK could not create the application window: " + cause.text +
         "\n\nInstall WebKitGTK 4.1 and start TALVEK POS in your desktop session, then reopen it.";
}

result<std::unique_ptr<browserHost>> startBrowserHost(const browserWindowOptions& options) {
  auto host = std::make_unique<gtkBrowserHost>();
  if (auto started = host->start(options); !started) return fail(started.error());
  return std::unique_ptr<browserHost>(std::move(host));
}

void serveBrowserUntil(std::future<void>& done) {
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    g_main_context_iteration(nullptr, TRUE);
}

void wakeBrowserWork() { g_main_context_wakeup(nullptr); }

}  // namespace talvek
