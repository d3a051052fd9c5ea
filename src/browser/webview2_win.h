/*
 * Describes the vtable layout of the WebView2 COM objects, so that a host can call them with the
 * Windows headers alone. Control runs through callbacks: the entry point typed at the end delivers
 * an environment to a completion handler, the environment delivers a controller to another, and
 * the controller gives the web view. Settings, navigation, scripts, messages and events are then
 * reached from the web view. The position of a method in its struct, not its name, decides which
 * function of the runtime is called.
 */
#pragma once

// The WebView2 COM interfaces the browser host uses, declared from Microsoft's
// documented interfaces (no SDK is needed to build). Each interface lists its methods
// in the documented order up to the last one used here; methods that are never called
// keep their slot as a placeholder without parameters, whose body only serves the
// stand-in runtime of the tests.

#include <windows.h>
// after windows.h
#include <objbase.h>

namespace talvek::webview2 {

// The add_ methods write the identity of a registration here. The remove_ methods are mere slots
// in this header, so the token cannot be given back through them.
struct EventRegistrationToken {
  INT64 value;
};

// The callback aliases and the interfaces name each other's types; pointers to them need no more
// than these declarations.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;

// In a real object the entry holds the runtime's own function, which expects its own arguments, so
// a slot needs its full signature before anything calls it. As the body is not pure, an
// implementing class has to override only the methods declared with "= 0" and those of IUnknown.
#define TALVEK_WEBVIEW2_SLOT(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

// Completion handlers and event handlers: IUnknown and one Invoke.
template <class... Args>
struct callbackInterface : IUnknown {
  // Args become the parameters in order: the environment handler gets Invoke(HRESULT,
  // ICoreWebView2Environment*). Interface pointers passed in are borrowed for the call, so a
  // handler that keeps one must AddRef it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(Args... args) = 0;
};

using ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler =
    callbackInterface<HRESULT, ICoreWebView2Environment*>;
using ICoreWebView2CreateCoreWebView2ControllerCompletedHandler =
    callbackInterface<HRESULT, ICoreWebView2Controller*>;
using ICoreWebView2WebMessageReceivedEventHandler =
    callbackInterface<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ICoreWebView2NavigationStartingEventHandler =
    callbackInterface<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using ICoreWebView2NewWindowRequestedEventHandler =
    callbackInterface<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ICoreWebView2PermissionRequestedEventHandler =
    callbackInterface<ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;

// QueryInterface tells interfaces apart by these IDs alone, so each must match its interface digit
// for digit. Being inline, they can be included from several sources without duplicate symbols.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
// get_Settings returns the base type; the fifth version is reached by QueryInterface with this ID.
// A runtime that does not have it refuses the query, so that failure has to be expected.
inline constexpr IID IID_ICoreWebView2Settings5 = {
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};

// These enums have int underneath, so their values pass straight into the int parameters below and
// compare with the int that get_PermissionKind writes.
enum : int { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
enum : int { COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6 };
enum : int { COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1 };

struct ICoreWebView2Environment : IUnknown {
  // Asynchronous: the returned HRESULT tells only whether creation has started. The controller, or
  // the code of a later failure, arrives in the handler's Invoke, for which the calling thread
  // must keep pumping messages.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// IUnknown fills vtable entries 0 to 2, so get_IsVisible is entry 3, put_IsVisible entry 4 and,
// counting the slots between, get_CoreWebView2 entry 25. Without one of the slots, each method
// after it would call the function one entry too early.
struct ICoreWebView2Controller : IUnknown {
  TALVEK_WEBVIEW2_SLOT(get_IsVisible);
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  TALVEK_WEBVIEW2_SLOT(get_Bounds);
  // The rectangle is relative to the parent window's client area and does not follow that window
  // by itself, so it has to be set again after a resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  TALVEK_WEBVIEW2_SLOT(get_ZoomFactor);
  TALVEK_WEBVIEW2_SLOT(put_ZoomFactor);
  TALVEK_WEBVIEW2_SLOT(add_ZoomFactorChanged);
  TALVEK_WEBVIEW2_SLOT(remove_ZoomFactorChanged);
  TALVEK_WEBVIEW2_SLOT(SetBoundsAndZoomFactor);
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  TALVEK_WEBVIEW2_SLOT(add_MoveFocusRequested);
  TALVEK_WEBVIEW2_SLOT(remove_MoveFocusRequested);
  TALVEK_WEBVIEW2_SLOT(add_GotFocus);
  TALVEK_WEBVIEW2_SLOT(remove_GotFocus);
  TALVEK_WEBVIEW2_SLOT(add_LostFocus);
  TALVEK_WEBVIEW2_SLOT(remove_LostFocus);
  TALVEK_WEBVIEW2_SLOT(add_AcceleratorKeyPressed);
  TALVEK_WEBVIEW2_SLOT(remove_AcceleratorKeyPressed);
  TALVEK_WEBVIEW2_SLOT(get_ParentWindow);
  TALVEK_WEBVIEW2_SLOT(put_ParentWindow);
  TALVEK_WEBVIEW2_SLOT(NotifyParentWindowPositionChanged);
  // Calls on the web view fail after this, so it comes last, before the interface pointers are
  // released.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Hands over a reference that the caller must Release, as get_Settings does.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  TALVEK_WEBVIEW2_SLOT(get_Source);
  // Returns before the page has loaded. Handlers and document-created scripts meant for the first
  // page have to be registered before this call.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  TALVEK_WEBVIEW2_SLOT(NavigateToString);
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  TALVEK_WEBVIEW2_SLOT(remove_NavigationStarting);
  TALVEK_WEBVIEW2_SLOT(add_ContentLoading);
  TALVEK_WEBVIEW2_SLOT(remove_ContentLoading);
  TALVEK_WEBVIEW2_SLOT(add_SourceChanged);
  TALVEK_WEBVIEW2_SLOT(remove_SourceChanged);
  TALVEK_WEBVIEW2_SLOT(add_HistoryChanged);
  TALVEK_WEBVIEW2_SLOT(remove_HistoryChanged);
  TALVEK_WEBVIEW2_SLOT(add_NavigationCompleted);
  TALVEK_WEBVIEW2_SLOT(remove_NavigationCompleted);
  // Reports navigations inside frames, which add_NavigationStarting does not. Both take the same
  // handler type, so one object can serve both.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  TALVEK_WEBVIEW2_SLOT(remove_FrameNavigationStarting);
  TALVEK_WEBVIEW2_SLOT(add_FrameNavigationCompleted);
  TALVEK_WEBVIEW2_SLOT(remove_FrameNavigationCompleted);
  TALVEK_WEBVIEW2_SLOT(add_ScriptDialogOpening);
  TALVEK_WEBVIEW2_SLOT(remove_ScriptDialogOpening);
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(
      ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  TALVEK_WEBVIEW2_SLOT(remove_PermissionRequested);
  TALVEK_WEBVIEW2_SLOT(add_ProcessFailed);
  TALVEK_WEBVIEW2_SLOT(remove_ProcessFailed);
  // The completion handlers are optional; the host passes none.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR javaScript,
                                                                        IUnknown* handler) = 0;
  TALVEK_WEBVIEW2_SLOT(RemoveScriptToExecuteOnDocumentCreated);
  // Returns before the script has run; with a null handler its result goes unseen.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, IUnknown* handler) = 0;
  TALVEK_WEBVIEW2_SLOT(CapturePreview);
  TALVEK_WEBVIEW2_SLOT(Reload);
  // The text must already be valid JSON: a string needs its own quotes inside the text.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  TALVEK_WEBVIEW2_SLOT(PostWebMessageAsString);
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  TALVEK_WEBVIEW2_SLOT(remove_WebMessageReceived);
  TALVEK_WEBVIEW2_SLOT(CallDevToolsProtocolMethod);
  TALVEK_WEBVIEW2_SLOT(get_BrowserProcessId);
  TALVEK_WEBVIEW2_SLOT(get_CanGoBack);
  TALVEK_WEBVIEW2_SLOT(get_CanGoForward);
  TALVEK_WEBVIEW2_SLOT(GoBack);
  TALVEK_WEBVIEW2_SLOT(GoForward);
  TALVEK_WEBVIEW2_SLOT(GetDevToolsProtocolEventReceiver);
  TALVEK_WEBVIEW2_SLOT(Stop);
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
};

struct ICoreWebView2Settings : IUnknown {
  TALVEK_WEBVIEW2_SLOT(get_IsScriptEnabled);
  TALVEK_WEBVIEW2_SLOT(put_IsScriptEnabled);
  TALVEK_WEBVIEW2_SLOT(get_IsWebMessageEnabled);
  TALVEK_WEBVIEW2_SLOT(put_IsWebMessageEnabled);
  TALVEK_WEBVIEW2_SLOT(get_AreDefaultScriptDialogsEnabled);
  TALVEK_WEBVIEW2_SLOT(put_AreDefaultScriptDialogsEnabled);
  TALVEK_WEBVIEW2_SLOT(get_IsStatusBarEnabled);
  TALVEK_WEBVIEW2_SLOT(put_IsStatusBarEnabled);
  TALVEK_WEBVIEW2_SLOT(get_AreDevToolsEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  TALVEK_WEBVIEW2_SLOT(get_AreDefaultContextMenusEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  TALVEK_WEBVIEW2_SLOT(get_AreHostObjectsAllowed);
  TALVEK_WEBVIEW2_SLOT(put_AreHostObjectsAllowed);
  TALVEK_WEBVIEW2_SLOT(get_IsZoomControlEnabled);
  // Covers zooming by keyboard and mouse wheel. Pinch zoom has a switch of its own in
  // ICoreWebView2Settings5, so blocking both takes two calls.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

// ICoreWebView2Settings2 to 4 come between the base interface and the fifth one.
struct ICoreWebView2Settings5 : ICoreWebView2Settings {
  // This pair still belongs to the base interface, whose struct above stops at
  // put_IsZoomControlEnabled. It stands here to keep the layout unbroken and would have to move if
  // the base struct were extended. The user agent pair (version 2), the accelerator keys (3) and
  // the password and autofill pairs (4) follow, which makes put_IsPinchZoomEnabled entry 30.
  TALVEK_WEBVIEW2_SLOT(get_IsBuiltInErrorPageEnabled);
  TALVEK_WEBVIEW2_SLOT(put_IsBuiltInErrorPageEnabled);
  TALVEK_WEBVIEW2_SLOT(get_UserAgent);
  TALVEK_WEBVIEW2_SLOT(put_UserAgent);
  TALVEK_WEBVIEW2_SLOT(get_AreBrowserAcceleratorKeysEnabled);
  TALVEK_WEBVIEW2_SLOT(put_AreBrowserAcceleratorKeysEnabled);
  TALVEK_WEBVIEW2_SLOT(get_IsPasswordAutosaveEnabled);
  TALVEK_WEBVIEW2_SLOT(put_IsPasswordAutosaveEnabled);
  TALVEK_WEBVIEW2_SLOT(get_IsGeneralAutofillEnabled);
  TALVEK_WEBVIEW2_SLOT(put_IsGeneralAutofillEnabled);
  TALVEK_WEBVIEW2_SLOT(get_IsPinchZoomEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // Gives the URI of the document that sent the message. The caller frees the string with
  // CoTaskMemFree, as with the other LPWSTR* results here.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  TALVEK_WEBVIEW2_SLOT(get_WebMessageAsJson);
  // Fails when the page posted something other than a string, such as an object, so the HRESULT
  // has to be checked before the string is used.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  TALVEK_WEBVIEW2_SLOT(get_IsUserInitiated);
  TALVEK_WEBVIEW2_SLOT(get_IsRedirected);
  TALVEK_WEBVIEW2_SLOT(get_RequestHeaders);
  TALVEK_WEBVIEW2_SLOT(get_Cancel);
  // Has to be set before the handler's Invoke returns, since the navigation then goes ahead.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  TALVEK_WEBVIEW2_SLOT(get_Uri);
  TALVEK_WEBVIEW2_SLOT(put_NewWindow);
  TALVEK_WEBVIEW2_SLOT(get_NewWindow);
  // TRUE without a new window ends the request with no window opened; left at FALSE, the runtime
  // opens a popup of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2PermissionRequestedEventArgs : IUnknown {
  TALVEK_WEBVIEW2_SLOT(get_Uri);
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(int* kind) = 0;
  TALVEK_WEBVIEW2_SLOT(get_IsUserInitiated);
  TALVEK_WEBVIEW2_SLOT(get_State);
  // A request whose state is left alone stays at the default, where the runtime may ask the user.
  virtual HRESULT STDMETHODCALLTYPE put_State(int state) = 0;
};

#undef TALVEK_WEBVIEW2_SLOT

// The runtime's own entry point, which the WebView2 loader calls for a runtime in a
// given folder: whether to check the runtime, the runtime type (1: a fixed-version
// runtime in a folder of the application), the user data folder, the environment
// options (none) and the completion handler.
using createEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(
    BOOL checkRuntime, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace talvek::webview2
