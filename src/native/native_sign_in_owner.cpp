/*
 * Keeps one window handle for the whole process, null until the setter is called.
 */
#include "native/native_form.h"

namespace talvek {

namespace {
windowHandle signInOwner = nullptr;
}

windowHandle nativeSignInOwner() { return signInOwner; }
void setNativeSignInOwner(windowHandle owner) { signInOwner = owner; }

}  // namespace talvek
