#pragma once

// Applications taking the install presence in processes of their own, for the presence
// tests (header only; see test_tools/presence_probe.cpp).

#include <chrono>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/path_text.h"
#include "updater/update_handoff_fixture.h"

namespace talvek {

// Starts the probe with its arguments, through the program and arguments of prefix
// first when given (for example to run it as another user).
inline platform::childProcess startPresenceProbe(const std::vector<std::string>& arguments,
                                                 const std::vector<std::string>& prefix = {}) {
  platform::childSpec spec;
  std::string probe = platform::utf8FromPath(testProgram("presence_probe"));
  if (prefix.empty()) {
    spec.program = platform::pathFromUTF8(probe);
  } else {
    spec.program = platform::pathFromUTF8(prefix.front());
    spec.arguments.assign(prefix.begin() + 1, prefix.end());
    spec.arguments.push_back(probe);
  }
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.input = platform::stdioTarget::pipe();
  spec.output = platform::stdioTarget::pipe();
  auto started = platform::launchHidden(spec);
  if (!started) throw std::runtime_error(started.error().text);
  return std::move(*started);
}

// The probe's next line: "first", "existed", "focused" or "error: ...".
inline std::string probeLine(platform::childProcess& probe) {
  std::string line;
  char c;
  for (;;) {
    auto n = probe.output().read(std::span(&c, 1));
    if (!n || *n == 0 || c == '\n') return line;
    if (c != '\r') line += c;
  }
}

// Lets the probe give the presence up and end.
inline void endPresenceProbe(platform::childProcess& probe) {
  (void)probe.input().close();
  (void)probe.wait(std::chrono::seconds(30));
}

}  // namespace talvek
