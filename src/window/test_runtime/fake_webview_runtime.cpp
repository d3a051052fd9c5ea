// A stand-in for a WebView2 runtime's EmbeddedBrowserWebView.dll, for the browser host
// tests under Wine, which has no WebView2. TALVEK_FAKE_WEBVIEW chooses what the
// environment request does: "fail" completes it with an error, "silent" never completes
// it. The arguments it received are written to the file TALVEK_FAKE_WEBVIEW_RECORD names,
// one per line: the check flag, the runtime type and the user data folder.

#include <cstdio>
#include <string>

#include "window/webview2_win.h"

using namespace talvek::webview2;

namespace {

// The variable's value as the process has it now (not the C runtime's start-up copy).
std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        BOOL checkRuntime, int runtimeType, LPCWSTR userDataFolder, IUnknown*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (std::wstring record = variable(L"TALVEK_FAKE_WEBVIEW_RECORD"); !record.empty()) {
    if (FILE* out = _wfopen(record.c_str(), L"w")) {
      std::fwprintf(out, L"%d\n%d\n%ls\n", checkRuntime, runtimeType,
                    userDataFolder != nullptr ? userDataFolder : L"");
      std::fclose(out);
    }
  }
  if (variable(L"TALVEK_FAKE_WEBVIEW") == L"silent") {
    handler->AddRef();  // kept, as a runtime that never answers would
    return S_OK;
  }
  handler->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
  return S_OK;
}
