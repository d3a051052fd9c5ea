#pragma once

// The check of a TLS server's certificate chain against the system's roots and extra
// trusted roots (only for *_win.cpp files). WinHTTP can only check against the system's
// store, so it is told to accept an unknown root and this check decides instead, with
// or without extra roots, so that a refusal reads the same either way.

#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// Accepts the chain of `server` when it leads to a root of the system's store or to one
// of the PEM certificates in `roots` (which may be empty), and the certificate is valid for `host`
// (a name or an IP address) as a TLS server. Fails with httpUntrustedMessage and the reason.
status checkServerChain(PCCERT_CONTEXT server, std::string_view roots, std::wstring_view host);

}  // namespace talvek::platform
