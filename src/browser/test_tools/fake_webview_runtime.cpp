// A stand-in for a WebView2 runtime's EmbeddedBrowserWebView.dll, for the browser host
// tests under Wine, which has no WebView2. TALVEK_FAKE_WEBVIEW chooses what the
// environment request does: "fail" completes it with an error, "silent" never completes
// it, anything else creates a stand-in browser that records what the host asks of it
// (fakeWebViewLog) and lets the test play the page (the other fakeWebView exports).
// The arguments of the environment request are written to the file
// TALVEK_FAKE_WEBVIEW_RECORD names, one per line: the check flag, the runtime type and
// the user data folder.

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "browser/webview2_win.h"

using namespace talvek::webview2;

namespace {

// The value as the process has it now (not the C runtime's start-up copy).
std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

std::wstring log;

void record(const std::wstring& line) { log += line + L"\n"; }

LPWSTR copyText(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  text.copy(copy, text.size());
  copy[text.size()] = 0;
  return copy;
}

// Reference counting and QueryInterface for a stand-in object; it answers for every
// interface it is asked for, as the host only asks for ones it implements.
template <class Interface>
class fake : public Interface {
 public:
  virtual ~fake() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class fakeSettings final : public fake<ICoreWebView2Settings5> {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override {
    record(L"devtools " + std::to_wstring(on));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    record(L"context menus " + std::to_wstring(on));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override {
    record(L"zoom " + std::to_wstring(on));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override {
    record(L"pinch zoom " + std::to_wstring(on));
    return S_OK;
  }
};

class navigationArgs final : public fake<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit navigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copyText(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
};

class messageArgs final : public fake<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  messageArgs(std::wstring source, std::wstring text)
      : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = copyText(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = copyText(text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring text_;
};

class newWindowArgs final : public fake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL on) override {
    handled = on;
    return S_OK;
  }
  BOOL handled = FALSE;
};

class permissionArgs final : public fake<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  explicit permissionArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(int value) override {
    state = value;
    return S_OK;
  }
  int state = 0;

 private:
  int kind_;
};

class fakeView final : public fake<ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new fakeSettings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record(std::wstring(L"navigate ") + uri + (navigate(uri, false) ? L" refused" : L""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override {
    return keep(navigation, handler);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override {
    return keep(frameNavigation, handler);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken*) override {
    return keep(permission, handler);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script,
                                                                IUnknown*) override {
    record(std::wstring(L"init script ") + script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, IUnknown*) override {
    record(std::wstring(L"execute ") + script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record(std::wstring(L"post ") + json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) override {
    return keep(message, handler);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken*) override {
    return keep(newWindow, handler);
  }

  // Whether the host cancelled a navigation to `uri`.
  bool navigate(const std::wstring& uri, bool frame) {
    auto* args = new navigationArgs(uri);
    if (auto* handler = frame ? frameNavigation : navigation) handler->Invoke(this, args);
    bool cancelled = args->cancelled;
    args->Release();
    return cancelled;
  }

  ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
  ICoreWebView2NavigationStartingEventHandler* frameNavigation = nullptr;
  ICoreWebView2PermissionRequestedEventHandler* permission = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* newWindow = nullptr;

 private:
  template <class Handler>
  static HRESULT keep(Handler*& slot, Handler* handler) {
    handler->AddRef();
    slot = handler;
    return S_OK;
  }
};

fakeView* currentView = nullptr;

class fakeController final : public fake<ICoreWebView2Controller> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL on) override {
    record(L"visible " + std::to_wstring(on));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    record(L"closed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    if (currentView == nullptr) currentView = new fakeView;
    currentView->AddRef();
    *view = currentView;
    return S_OK;
  }
};

class fakeEnvironment final : public fake<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    auto* controller = new fakeController;
    handler->Invoke(S_OK, controller);
    controller->Release();
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        BOOL checkRuntime, int runtimeType, LPCWSTR userDataFolder, IUnknown*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (std::wstring path = variable(L"TALVEK_FAKE_WEBVIEW_RECORD"); !path.empty()) {
    if (FILE* out = _wfopen(path.c_str(), L"w")) {
      std::fwprintf(out, L"%d\n%d\n%ls\n", checkRuntime, runtimeType,
                    userDataFolder != nullptr ? userDataFolder : L"");
      std::fclose(out);
    }
  }
  std::wstring mode = variable(L"TALVEK_FAKE_WEBVIEW");
  if (mode == L"silent") {
    handler->AddRef();  // kept, as a runtime that never answers would
  } else if (mode == L"fail") {
    handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
  } else {
    log.clear();
    currentView = nullptr;
    auto* environment = new fakeEnvironment;
    handler->Invoke(S_OK, environment);
    environment->Release();
  }
  return S_OK;
}

// What the host asked of the stand-in browser, one request a line.
extern "C" __declspec(dllexport) const wchar_t* fakeWebViewLog() { return log.c_str(); }

// The page navigates the window (or a frame) to `uri`; true when the host refused.
extern "C" __declspec(dllexport) BOOL fakeWebViewNavigate(const wchar_t* uri, BOOL frame) {
  return currentView != nullptr && currentView->navigate(uri, frame);
}

// The document at `source` posts `text` with window.chrome.webview.postMessage.
extern "C" __declspec(dllexport) void fakeWebViewPostMessage(const wchar_t* source,
                                                             const wchar_t* text) {
  if (currentView == nullptr || currentView->message == nullptr) return;
  auto* args = new messageArgs(source, text);
  currentView->message->Invoke(currentView, args);
  args->Release();
}

// The page opens a new window; true when the host handled (suppressed) it.
extern "C" __declspec(dllexport) BOOL fakeWebViewNewWindow() {
  if (currentView == nullptr || currentView->newWindow == nullptr) return FALSE;
  auto* args = new newWindowArgs;
  currentView->newWindow->Invoke(currentView, args);
  BOOL handled = args->handled;
  args->Release();
  return handled;
}

// The page asks for a permission of the given kind; the state the host set.
extern "C" __declspec(dllexport) int fakeWebViewPermission(int kind) {
  if (currentView == nullptr || currentView->permission == nullptr) return -1;
  auto* args = new permissionArgs(kind);
  currentView->permission->Invoke(currentView, args);
  int state = args->state;
  args->Release();
  return state;
}
