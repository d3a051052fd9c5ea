#pragma once

// The system's file dialogs for the desktop actions. Both are modal to the owner window
// (which may be null) and run on the window thread.

#include <filesystem>
#include <string>
#include <string_view>

#include "app_window/app_window.h"
#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The starting file name of the save dialog: the suggested name's last path element
// ("/" and "\\" both separate, a leading drive such as "C:" is dropped, "." and ".." give
// nothing), with NUL characters and invalid UTF-8 replaced by U+FFFD, shortened where
// needed to whole characters so that its UTF-16 form and a terminating NUL fit in a
// file-name buffer of utf16StringLimit units.
std::string saveDialogStartName(std::string_view suggestedName);

// The save dialog, titled "Save TALVEK POS file", with the one filter "TALVEK POS files"
// for every file, starting with the suggested name reduced by saveDialogStartName. It
// asks the user before an existing file is chosen, so the caller may replace the file
// without asking again. Answers the chosen full path, or an empty path when nothing was
// chosen (the user cancelled, or the dialog itself failed); an error only when no dialog
// could be shown at all (Linux: no display).
result<std::filesystem::path> saveDialog(windowHandle owner, std::string_view suggestedName);

// The logo chooser, titled "Choose store logo", for "Logo images" (.png, .jpg, .jpeg,
// .webp). Answers {"cancelled": true} when nothing was chosen, the chosen file read by
// readLogoFile, or an error: "Logo chooser failed (%d)." with the dialog's extended
// error code, or readLogoFile's.
result<jsonValue> logoDialog(windowHandle owner);

}  // namespace talvek
