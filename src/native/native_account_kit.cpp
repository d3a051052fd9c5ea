/*
 * Builds the account kit from the real forms, wrapping each so that it is shown with the caller's
 * host.
 */
#include "native/native_account_kit.h"

#include "native/native_owner_window.h"
#include "native/native_popup_motion.h"

namespace talvek {
namespace {

nativeFormFunction hosted(nativeFormHost& host,
                          nativeFormResult (*show)(windowHandle, const nativeFormOptions&)) {
  return [&host, show](windowHandle owner, const nativeFormOptions& form) {
    nativeFormOptions options = form;
    options.host = &host;
    return show(owner, options);
  };
}

}  // namespace

// The kit keeps references and a pointer to host, which must outlive it.
nativeAccountKit nativeFormsKit(nativeFormHost& host) {
  nativeAccountKit kit;
  kit.form = hosted(host, nativeForm);
  kit.signInForm = hosted(host, nativeSignInForm);
  // signInOwner is read at each call, so a sign-in started after the kit was built still counts.
  kit.modalOwner = [&host](windowHandle owner) {
    return nativeModalOwner(owner, host.signInOwner);
  };
  kit.windowExists = nativeWindowExists;
  kit.host = &host;
  return kit;
}

}  // namespace talvek
