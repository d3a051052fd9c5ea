#include "launcher/message.h"

#include "platform/message_box.h"

namespace talvek {

void message(const std::string& title, const std::string& text) {
  // The start-up splash, once there is one, closes here before the box is shown.
  platform::showErrorMessage(title, text);
}

}  // namespace talvek
