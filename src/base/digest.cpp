/*
 * Computes SHA-256 through libgcrypt, either streamed over several updates or in one call on a
 * whole text, and writes and checks the lower-case hexadecimal form. A streaming object owns one
 * libgcrypt handle, which finish resets for the next stream.
 */
#include "base/digest.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstring>

#include "base/crypto_init.h"

namespace talvek {

struct sha256::state {
  gcry_md_hd_t handle = nullptr;
  ~state() { gcry_md_close(handle); }
};

sha256::sha256() : state_(std::make_unique<state>()) {
  ensureCryptoReady();
  // SHA-256 is always built into libgcrypt; opening it fails only without memory.
  if (gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0) != 0) std::abort();
}

sha256::~sha256() = default;
// A move takes state_ with it, so the source may then only be assigned to or destroyed.
sha256::sha256(sha256&&) noexcept = default;
sha256& sha256::operator=(sha256&&) noexcept = default;

void sha256::update(std::string_view text) {
  gcry_md_write(state_->handle, text.data(), text.size());
}

std::array<std::uint8_t, 32> sha256::finish() {
  std::array<std::uint8_t, 32> out{};
  // gcry_md_read finalizes the hash and returns a pointer into the handle, so the bytes are copied
  // before the reset.
  std::memcpy(out.data(), gcry_md_read(state_->handle, GCRY_MD_SHA256), out.size());
  gcry_md_reset(state_->handle);
  return out;
}

std::string sha256::finishHex() {
  auto digest = finish();
  return hexLower(digest);
}

std::string sha256Hex(std::string_view bytes) {
  sha256 h;
  h.update(bytes);
  return h.finishHex();
}

std::string hexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first: 0xA5 becomes a5.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

bool isSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace talvek
