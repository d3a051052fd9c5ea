#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Streaming SHA-256. hex() gives the 64 lower-case hexadecimal digits the package
// manifests and release records use.
class sha256 {
 public:
  sha256();
  ~sha256();
  sha256(sha256&&) noexcept;
  sha256& operator=(sha256&&) noexcept;

  void update(std::string_view text);
  std::array<std::uint8_t, 32> finish();
  std::string finishHex();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

std::string sha256Hex(std::string_view bytes);

// Lower-case hexadecimal digits of the bytes.
std::string hexLower(std::span<const std::uint8_t> bytes);

// True when the text is exactly 64 lower-case hexadecimal digits.
bool isSha256Hex(std::string_view text);

}  // namespace talvek
