#include "window/external_links.h"

#include "window/bridge_answer.h"

#ifndef TALVEK_WEBSITE_URL
#error "TALVEK_WEBSITE_URL is set by the build (src/window/CMakeLists.txt)"
#endif

namespace talvek {

externalOpener& openExternal() {
  static externalOpener opener = startURLHandler;
  return opener;
}

jsonValue desktopExternalLink(std::string_view action, const supportLink& supportURL) {
  std::string target;
  std::string label;
  if (action == "desktop-support") {
    if (!supportURL) return failAnswer("WhatsApp support is not available.");
    target = supportURL();
    label = "WhatsApp support";
  } else if (action == "desktop-website") {
    target = TALVEK_WEBSITE_URL;
    label = "TALVEK website";
  } else {
    return failAnswer("Unknown link.");
  }
  const externalOpener& opener = openExternal();
  if (!opener || !opener(target)) return failAnswer("Could not open " + label + ".");
  return okAnswer({{"opened", true}});
}

}  // namespace talvek
