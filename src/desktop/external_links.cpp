/*
 * Turns a link action into a target and a label, hands the target to the replaceable opener and
 * wraps the outcome as an answer.
 */
#include "desktop/external_links.h"

#include "base/answer.h"
#include "base/build_info.h"

namespace talvek {

externalOpener& openExternal() {
  // Created on the first call and returned by reference, so assigning to the result replaces the
  // opener for later links.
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
    target = websiteURL;
    label = "TALVEK website";
  } else {
    return failAnswer("Unknown link.");
  }
  const externalOpener& opener = openExternal();
  // Calling an empty std::function would throw, so an empty slot is answered like a failed start.
  if (!opener || !opener(target)) return failAnswer("Could not open " + label + ".");
  return okAnswer({{"opened", true}});
}

}  // namespace talvek
