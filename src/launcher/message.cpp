/*
 * Tells the start-up splash to close first, because the error box then blocks until dismissed.
 */
#include "launcher/message.h"

#include "native/startup_splash.h"
#include "platform/message_box.h"

namespace talvek {

void message(const std::string& title, const std::string& text) {
  closeStartupSplash();
  platform::showErrorMessage(title, text);
}

}  // namespace talvek
