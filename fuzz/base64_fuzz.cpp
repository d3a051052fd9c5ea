// Decodes the input with both Base64 decoders; whatever decodes must encode to a text
// that decodes to the same bytes. The input's own bytes must survive both encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace {

using decoder = talvek::result<std::string> (*)(std::string_view);
using encoder = std::string (*)(std::string_view);

void check(bool condition) {
  if (!condition) std::abort();
}

void roundTrip(std::string_view input, encoder encode, decoder decode) {
  if (const auto decoded = decode(input)) {
    const auto again = decode(encode(*decoded));
    check(again.has_value() && *again == *decoded);
  }
  const auto back = decode(encode(input));
  check(back.has_value() && *back == input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  roundTrip(input, talvek::base64StdEncode, talvek::base64StdDecode);
  roundTrip(input, talvek::base64RawURLEncode, talvek::base64RawURLDecode);
  return 0;
}
