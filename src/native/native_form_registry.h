#pragma once

// The open forms and choice popups of the window thread, by window handle.

#include <cstdint>
#include <map>
#include <set>

#include "app_window/app_window.h"

namespace talvek {

class nativeFormModel;
class nativeFormView;
class nativeChoiceModel;
class nativeChoiceView;

struct nativeDialogEntry {
  nativeFormModel* model = nullptr;
  nativeFormView* view = nullptr;
  windowHandle owner = nullptr;
};

struct nativeChoiceEntry {
  nativeChoiceModel* model = nullptr;
  nativeChoiceView* view = nullptr;
};

std::map<windowHandle, nativeDialogEntry>& nativeDialogs();
std::map<windowHandle, nativeChoiceEntry>& nativeChoices();
// Windows that are fading out.
std::set<windowHandle>& nativeClosing();
// The vertical slide offset of each window during a fade, in pixels.
std::map<windowHandle, std::int32_t>& nativeOffsets();

}  // namespace talvek
