#pragma once

#include <string>
#include <string_view>

#include "base/json_record.h"
#include "native/native_account_kit.h"

namespace talvek {

// The text file that keeps a recovery code: three lines with CR LF ends.
std::string recoveryCodeFileText(std::string_view name, std::string_view code);

// Shows the recovery code of an engine result (`recovery_code`, for `recovery_username`,
// named by `user`'s display name when it is that account) in a read-only form that
// saves it to a file of the user's choice; nothing when the result holds no code.
void showRecovery(const nativeAccountKit& kit, windowHandle owner, const jsonValue& result);

}  // namespace talvek
