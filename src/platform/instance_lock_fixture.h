#pragma once

// The fixture of the instance lock tests (header only, so it is not part of the library).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {

// A lock name of its own for each test, and on Linux a runtime folder of its own
// (Windows ignores the variable).
class instanceLockFixture : public ::testing::Test {
 protected:
  testFolder runtime;
  scopedVariable runtimeVariable{"XDG_RUNTIME_DIR", utf8FromPath(runtime.path())};
  std::string file = "TALVEK_POS_test_" + std::to_string(std::random_device()());
  std::string name = "Local\\" + file;
};

}  // namespace talvek::platform
