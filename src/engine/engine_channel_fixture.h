#pragma once

// Helpers for tests and benchmarks that run an engine child (header only, so it is not
// part of the library).

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_channel.h"
#include "platform/child_process.h"
#include "platform/folders.h"

namespace talvek {

// A program beside the running test program, with its extension (".exe").
inline std::filesystem::path besideTestProgram(const std::string& name) {
  auto self = platform::executablePath().value();
  auto path = self.parent_path() / name;
  path += self.extension();
  return path;
}

// The scripted fake engine (src/engine/test_tools/fake_engine.cpp) with that script.
inline platform::childSpec fakeEngineCommand(std::vector<std::string> script) {
  platform::childSpec command;
  command.program = besideTestProgram("fake_engine");
  command.arguments = std::move(script);
  return command;
}

// The request line the fake engine's echo step sent back.
inline std::string echoedLine(const jsonValue& response) {
  const auto& result = response.value("result", jsonValue::object());
  return result.value("line", std::string("(no echo)"));
}

}  // namespace talvek
