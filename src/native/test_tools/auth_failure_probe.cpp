// Prints how the sign-in forms show each engine failure text given as an argument: one
// line {"field":...,"shake":...,"text":...} per argument. The integration tests feed it
// the texts a real engine answers.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "native/native_auth_failure.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    auto mapped = talvek::nativeAuthFailure(argv[i]);
    nlohmann::json line = {{"field", mapped.field}, {"shake", mapped.shake}, {"text", mapped.text}};
    std::printf("%s\n", line.dump().c_str());
  }
  return 0;
}
