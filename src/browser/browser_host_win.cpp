/*
 * Opens a Win32 window, starts a WebView2 browser inside it, and lets the page call C++ functions
 * and receive their answers. openWindow must succeed before scripts, bindings or navigation: it
 * makes the token, the window and the browser in that order, then configures settings and event
 * handlers. A page call enters through onMessage, which checks its source and token, runs the
 * bound function on the same thread and posts a JSON reply that the script injected by bind
 * matches to its promise. The URL given to navigate is what both messages and navigations are
 * checked against. Everything depends on the thread's message loop, first inside createBrowser and
 * later in run.
 */
#include "browser/webview2_win.h"
// after the WebView2 declarations
#include <atomic>
#include <map>
#include <memory>

#include "base/nonce.h"
#include "browser/browser_binding.h"
#include "browser/browser_host.h"
#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/text_win.h"

// The application window over WebView2. The package carries fixed-version runtimes but
// no WebView2Loader.dll, so the host does the loader's part itself: it takes the
// runtime folder from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, loads the runtime's
// EmbeddedBrowserWebView.dll from it by full path and asks that for the environment.

namespace talvek {
namespace {

using namespace webview2;

const wchar_t windowClass[] = L"TALVEKBrowserWindow";

#if defined(__x86_64__)
// Names the runtime subfolder whose DLL matches this process, since a process cannot load a DLL of
// the other bitness.
const wchar_t runtimeArchitecture[] = L"x64";
#else
const wchar_t runtimeArchitecture[] = L"x86";
#endif

// A COM object for one completion or event handler, calling `function`.
template <class... Args>
class comHandler final : public callbackInterface<Args...> {
 public:
  // The count starts at 1 and that reference belongs to whoever called new. They must call Release
  // after handing the handler to the runtime, or it is never deleted.
  comHandler(const IID& iid, std::function<HRESULT(Args...)> function)
      : iid_(iid), function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID requested, void** object) override {
    if (IsEqualIID(requested, IID_IUnknown) || IsEqualIID(requested, iid_)) {
      *object = static_cast<callbackInterface<Args...>*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // An exception must not cross the COM boundary into the runtime, so whatever the function
    // throws is reported as E_FAIL.
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  IID iid_;
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_{1};
};

// Holds a COM reference and releases it.
template <class T>
struct comPointer {
  // Callers pass the address of this member as an out parameter. It must be null at that point, as
  // overwriting it would lose a reference without releasing it.
  T* pointer = nullptr;
  comPointer() = default;
  comPointer(const comPointer&) = delete;
  comPointer& operator=(const comPointer&) = delete;
  ~comPointer() { reset(); }
  void reset() {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
  }
  T* operator->() const { return pointer; }
};

// A reference to a COM object for a callback that may outlive the caller's wait.
template <class T>
std::shared_ptr<T> heldReference(T* object) {
  // The shared pointer owns one added reference, however often it is copied. Copies matter because
  // std::function needs a copyable callable, which a lambda holding a comPointer would not be.
  object->AddRef();
  return std::shared_ptr<T>(object, [](T* held) { held->Release(); });
}

// Takes over a string the runtime allocated: it is converted, then freed with CoTaskMemFree, so
// the caller must not use the pointer again. Null gives an empty string.
std::string takeText(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = platform::utf8Text(text);
  CoTaskMemFree(text);
  return utf8;
}

std::wstring wideOf(const std::string& text) { return platform::wideText(text); }

class webviewHost final : public browserHost {
 public:
  // The window goes first, while the host is still whole, because DestroyWindow calls
  // windowProcedure before it returns. Close has to come before the controller's last reference is
  // dropped, since it is called through that reference.
  ~webviewHost() override {
    destroy();
    view_.reset();
    if (controller_.pointer != nullptr) controller_->Close();
    controller_.reset();
  }

  // The window and its browser come together (openWindow): WebView2 needs the window.
  status openWindow(const browserWindowOptions& options) override;

  // Stores the function, then injects a script that gives the page a promise for each call. The
  // promise waits in a map under its call number until a reply with the same name and number
  // arrives, and is removed before it is settled, so a second reply for that number is ignored.
  // Bind before navigate: the script runs in documents created after it is added.
  status bind(const std::string& name, boundFunction function) override {
    functions_[name] = std::move(function);
    // Dumping the name as JSON adds the quotes and escapes that make it a valid JavaScript
    // literal, so posSend is compared as "posSend".
    std::string quotedName = nlohmann::json(name).dump();
    std::string transport =
        "(()=>{const w=window.chrome.webview,waiting=new Map();"
        "w.addEventListener('message',e=>{const d=e.data;"
        "if(!d||d.talvekName!==" +
        quotedName +
        "||!waiting.has(d.talvekCall))return;"
        "const s=waiting.get(d.talvekCall);waiting.delete(d.talvekCall);"
        "d.ok?s.resolve(d.value):s.reject(new Error(d.error));});"
        "return(m,call)=>new Promise((resolve,reject)=>{waiting.set(call,{resolve,reject});"
        "w.postMessage(m);});})()";
    return addInitScript(bindingScript(name, token_, transport));
  }

  status addInitScript(const std::string& script) override {
    HRESULT result = view_->AddScriptToExecuteOnDocumentCreated(wideOf(script).c_str(), nullptr);
    if (FAILED(result)) return fail(platform::osError(result));
    return {};
  }

  status navigate(const std::string& url) override {
    // Set before Navigate, because the navigation handler checks the request against this value
    // and may run before Navigate returns. In the other order the host's own navigation would be
    // measured against the previous URL.
    allowed_ = url;
    HRESULT result = view_->Navigate(wideOf(url).c_str());
    if (FAILED(result)) return fail(platform::osError(result));
    return {};
  }

  void evaluateEach(const std::vector<std::string>& scripts) override {
    for (const auto& script : scripts) evaluateUnguarded(script);
  }

  // Does nothing while there is no browser. No completion handler is passed, so neither the
  // script's result nor an error in it comes back.
  void evaluateUnguarded(const std::string& script) override {
    if (view_.pointer != nullptr) view_->ExecuteScript(wideOf(script).c_str(), nullptr);
  }

  windowHandle window() const override { return window_; }

  // Takes effect the next time Windows asks for the size limits. A width of 0 or less means no
  // minimum at all, whatever the height.
  void setMinimumSize(int width, int height) override {
    minimumWidth_ = width;
    minimumHeight_ = height;
  }

  void run() override {
    // Tells the WM_DESTROY handler that a loop is there to receive a quit message.
    running_ = true;
    MSG message;
    // The window is tested first so that run returns at once if it is already gone. GetMessageW
    // gives 0 for a quit message and -1 for an error, and both end the loop.
    while (window_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    running_ = false;
  }

  // WM_DESTROY arrives during this call and clears window_, so calling it again, as the destructor
  // does, has no effect.
  void destroy() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

 private:
  status createWindow(const browserWindowOptions& options);
  status createBrowser(const browserWindowOptions& options);
  status configureBrowser();
  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT onNavigation(ICoreWebView2NavigationStartingEventArgs* args, bool frame);

  // Makes the browser fill the client area. It uses controller_ unchecked, so callers must make
  // sure the browser exists.
  void fitBrowser() {
    RECT bounds{};
    GetClientRect(window_, &bounds);
    controller_->put_Bounds(bounds);
  }

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  comPointer<ICoreWebView2Controller> controller_;
  comPointer<ICoreWebView2> view_;
  // Made new in openWindow, written into each binding script and demanded back with each call by
  // onMessage.
  std::string token_;
  std::string allowed_;
  std::map<std::string, boundFunction> functions_;
  bool running_ = false;
  int minimumWidth_ = 0;
  int minimumHeight_ = 0;
};

LRESULT CALLBACK webviewHost::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that come before it find no
  // host and get the default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<webviewHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host != nullptr) {
    switch (message) {
      case WM_SIZE:
        // Showing the window sends WM_SIZE before the browser exists; configureBrowser makes up
        // for the skipped call.
        if (host->controller_.pointer != nullptr) host->fitBrowser();
        break;
      case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && host->controller_.pointer != nullptr) {
          // Activation gives the keyboard focus to the outer window, so it is passed on for typing
          // to reach the page.
          host->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        break;
      case WM_GETMINMAXINFO:
        if (host->minimumWidth_ > 0) {
          auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
          limits->ptMinTrackSize = {host->minimumWidth_, host->minimumHeight_};
          return 0;
        }
        break;
      case WM_DESTROY:
        host->window_ = nullptr;
        // Messages still follow WM_DESTROY, such as WM_NCDESTROY. With the pointer cleared they no
        // longer reach the host.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // Ends the message loop; a window destroyed outside it (a failed creation, before
        // the error message box) must not leave a quit message behind.
        if (host->running_) PostQuitMessage(0);
        return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

status webviewHost::createWindow(const browserWindowOptions& options) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW registration{};
  registration.cbSize = sizeof registration;
  registration.lpfnWndProc = windowProcedure;
  registration.hInstance = instance;
  registration.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  registration.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  registration.lpszClassName = windowClass;
  // The class stays registered for the life of the process, so a second host finds it there and
  // carries on.
  if (!RegisterClassExW(&registration) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail(platform::lastOSError());
  }
  std::wstring title = wideOf(options.title);
  // The window procedure already runs during this call, with the host known from the last argument
  // but window_ still null.
  window_ = CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, options.width, options.height, nullptr, nullptr,
                            instance, this);
  if (window_ == nullptr) return fail(platform::lastOSError());
  // The hook sees the window before it is shown and may show it itself, which is why visibility is
  // tested before ShowWindow.
  if (options.creationHook) options.creationHook(window_);
  if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);
  return {};
}

// Starts the runtime in two asynchronous steps, environment then controller, and pumps messages
// until the second finishes, one fails, the window closes or the time limit passes. On success
// controller_ owns the controller.
status webviewHost::createBrowser(const browserWindowOptions& options) {
  auto folder = platform::folderFromEnvironment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (!folder) return fail(folder.error());
  // With the folder C:\Runtime, a 64-bit build loads
  // C:\Runtime\EBWebView\x64\EmbeddedBrowserWebView.dll.
  std::wstring library =
      (*folder / L"EBWebView" / runtimeArchitecture / L"EmbeddedBrowserWebView.dll").wstring();
  // The flags limit the search for the DLL's own dependencies to its folder and System32, leaving
  // out the current directory and PATH; the first flag needs a full path. The module stays loaded
  // because the browser objects run code inside it.
  HMODULE runtime = LoadLibraryExW(library.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (runtime == nullptr) return fail(wrap("Load the browser runtime", platform::lastOSError()));
  auto create = reinterpret_cast<createEnvironmentInternal>(reinterpret_cast<void*>(
      GetProcAddress(runtime, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return fail("The browser runtime cannot create a browser.");

  // The handlers may run after a failed wait has returned, so they share their state.
  struct creation {
    bool done = false;
    HRESULT result = S_OK;
    // An owned reference until it is moved to the host. If the controller arrives after the wait
    // was given up, the destructor releases it with the last handler.
    ICoreWebView2Controller* controller = nullptr;
    ~creation() {
      if (controller != nullptr) controller->Release();
    }
  };
  auto state = std::make_shared<creation>();
  HWND parent = window_;
  auto* controllerCreated = new comHandler<HRESULT, ICoreWebView2Controller*>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [state](HRESULT result, ICoreWebView2Controller* controller) {
        state->done = true;
        // Success without a controller is turned into a failure, so a successful result guarantees
        // a pointer.
        state->result = SUCCEEDED(result) && controller == nullptr ? E_FAIL : result;
        if (SUCCEEDED(state->result)) {
          // The runtime's reference is only lent for the duration of the callback, so one is added
          // to keep the controller.
          controller->AddRef();
          state->controller = controller;
        }
        return S_OK;
      });
  // Asks for the controller as soon as the environment exists. The captured reference keeps the
  // controller handler alive even if createBrowser has already returned and released its own. On
  // success nothing is marked done here, as the controller handler does that; on failure that
  // handler is not expected, so the wait is ended from here.
  auto* environmentCreated = new comHandler<HRESULT, ICoreWebView2Environment*>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [state, parent, keep = heldReference(controllerCreated)](
          HRESULT result, ICoreWebView2Environment* environment) {
        if (SUCCEEDED(result) && environment != nullptr) {
          result = environment->CreateCoreWebView2Controller(parent, keep.get());
        } else if (SUCCEEDED(result)) {
          result = E_FAIL;
        }
        if (FAILED(result)) {
          state->done = true;
          state->result = result;
        }
        return S_OK;
      });
  std::wstring profile = options.userDataFolder.wstring();
  // The runtime may call the handler before this returns or later from the message loop; the
  // shared state covers both.
  HRESULT started = create(TRUE, 1, profile.c_str(), nullptr, environmentCreated);
  environmentCreated->Release();
  if (FAILED(started)) {
    controllerCreated->Release();
    return fail(wrap("Create the browser", platform::osError(started)));
  }

  auto deadline = std::chrono::steady_clock::now() + options.creationLimit;
  bool quitting = false;
  while (!state->done && !quitting && window_ != nullptr) {
    // What is left of the limit is worked out anew each round, so a stream of messages cannot
    // extend it. With a 2 s limit and 1500 ms gone, the wait lasts at most 500 ms; less than a
    // whole millisecond rounds down to 0 and ends it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // MWMO_INPUTAVAILABLE also returns for messages already in the queue that an earlier call has
    // seen; without it the wait could sleep on them.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    MSG message;
    // Stops as soon as the browser is ready and leaves the remaining messages for run.
    while (!state->done && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Taking the quit message removed it from the queue, so it is posted again with its exit
        // code for the loop further out. The break leaves just the inner loop; the flag ends the
        // outer one.
        PostQuitMessage(static_cast<int>(message.wParam));
        quitting = true;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  controllerCreated->Release();
  // Checked before the time limit so that closing the window is not reported as a slow start.
  if (!state->done && (quitting || window_ == nullptr)) {
    return fail("The window was closed before the browser started.");
  }
  if (!state->done) return fail("The browser did not start in time.");
  if (FAILED(state->result))
    return fail(wrap("Create the browser", platform::osError(state->result)));
  // Moves the reference to the host and leaves null behind, so the shared state does not release
  // it too.
  controller_.pointer = std::exchange(state->controller, nullptr);
  return {};
}

status webviewHost::configureBrowser() {
  if (FAILED(controller_->get_CoreWebView2(&view_.pointer)) || view_.pointer == nullptr) {
    return fail("The browser cannot be reached.");
  }
  comPointer<ICoreWebView2Settings> settings;
  if (FAILED(view_->get_Settings(&settings.pointer)) || settings.pointer == nullptr) {
    return fail("The browser settings cannot be read.");
  }
  comPointer<ICoreWebView2Settings5> zoom;
  // The order matters: QueryInterface fills zoom before the last term uses it, and the first
  // failure skips the rest. Pinch zoom belongs to a later settings interface, which a runtime may
  // lack.
  if (FAILED(settings->put_AreDevToolsEnabled(FALSE)) ||
      FAILED(settings->put_AreDefaultContextMenusEnabled(FALSE)) ||
      FAILED(settings->put_IsZoomControlEnabled(FALSE)) ||
      FAILED(settings->QueryInterface(IID_ICoreWebView2Settings5,
                                      reinterpret_cast<void**>(&zoom.pointer))) ||
      FAILED(zoom->put_IsPinchZoomEnabled(FALSE))) {
    return fail("The browser's zoom cannot be switched off.");
  }

  EventRegistrationToken token{};
  // The message and navigation handlers keep a plain pointer to the host, which must therefore
  // outlive the browser; the destructor closes the controller for this. Each handler is released
  // once added, leaving the view's reference to keep it.
  auto* messages = new comHandler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return onMessage(args);
      });
  view_->add_WebMessageReceived(messages, &token);
  messages->Release();
  // Registers one handler for the window and one for frames, each with its own copy of the flag
  // that selects the rule in onNavigation.
  for (bool frame : {false, true}) {
    auto* navigation = new comHandler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this, frame](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          return onNavigation(args, frame);
        });
    if (frame) {
      view_->add_FrameNavigationStarting(navigation, &token);
    } else {
      view_->add_NavigationStarting(navigation, &token);
    }
    navigation->Release();
  }
  auto* windows = new comHandler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Marked as handled without supplying a window, the request opens nothing.
        return args->put_Handled(TRUE);
      });
  view_->add_NewWindowRequested(windows, &token);
  windows->Release();
  auto* permissions = new comHandler<ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>(
      IID_ICoreWebView2PermissionRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        int kind = 0;
        // Clipboard reading is granted without a prompt. Other kinds keep the state the runtime
        // gave them.
        if (SUCCEEDED(args->get_PermissionKind(&kind)) &&
            kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) {
          args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
        }
        return S_OK;
      });
  view_->add_PermissionRequested(permissions, &token);
  permissions->Release();

  fitBrowser();
  controller_->put_IsVisible(TRUE);
  return {};
}

// A message from another document, one that is not a string, or one readBindingCall rejects is
// dropped without a reply. Past those checks an unknown name is answered with an error, so the
// page's promise is rejected and does not wait forever.
HRESULT webviewHost::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  LPWSTR text = nullptr;
  if (FAILED(args->get_Source(&source)) || !isAllowedDocument(allowed_, takeText(source), true)) {
    return S_OK;
  }
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  auto call = readBindingCall(takeText(text), token_);
  if (!call) return S_OK;
  nlohmann::json reply = {{"talvekName", call->name}, {"talvekCall", call->call}};
  auto function = functions_.find(call->name);
  auto answered = function == functions_.end() ? fail("The request is not valid.")
                                               : function->second(std::move(call->arguments));
  reply["ok"] = answered.has_value();
  if (answered) {
    reply["value"] = *answered;
  } else {
    reply["error"] = answered.error().text;
  }
  // Invalid UTF-8 in an answer is replaced. By default dump would throw, and the page would get no
  // reply.
  std::string json = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  view_->PostWebMessageAsJson(wideOf(json).c_str());
  return S_OK;
}

HRESULT webviewHost::onNavigation(ICoreWebView2NavigationStartingEventArgs* args, bool frame) {
  LPWSTR uri = nullptr;
  std::string requested = SUCCEEDED(args->get_Uri(&uri)) ? takeText(uri) : std::string();
  bool allowed = frame ? isAllowedFrameDocument(allowed_, requested, true)
                       : isAllowedDocument(allowed_, requested, true);
  if (!allowed) args->put_Cancel(TRUE);
  return S_OK;
}

status webviewHost::openWindow(const browserWindowOptions& options) {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means the thread already has COM under another threading model, which is
  // accepted. S_FALSE, for a repeated initialisation, is not a failure code and passes too.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return fail(platform::osError(com));
  auto token = newNonce();
  if (!token) return fail(token.error());
  token_ = *token;
  // A failing step returns at once and leaves what was already made, such as the window, to the
  // host's destructor.
  if (auto created = createWindow(options); !created) return created;
  if (auto created = createBrowser(options); !created) return created;
  return configureBrowser();
}

}  // namespace

// Gives the same advice whatever the error was; the argument is ignored.
std::string browserHostFailureText(const error&) {
  return "Microsoft WebView2 Runtime is required. Install the Microsoft runtime, then reopen "
         "TALVEK POS.";
}

// Makes just the object. The options are not used here, as the window and browser come with
// openWindow.
result<std::unique_ptr<browserHost>> startBrowserHost(const browserWindowOptions&) {
  return std::unique_ptr<browserHost>(std::make_unique<webviewHost>());
}

// Blocks the calling thread until the future is ready and handles no messages meanwhile.
void serveBrowserUntil(std::future<void>& done) { done.wait(); }

void wakeBrowserWork() {}

}  // namespace talvek
