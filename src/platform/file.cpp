#include "platform/file.h"

namespace talvek::platform {

// Moves the position only by what was read, so a short or failed read loses nothing.
result<std::size_t> file::read(std::span<char> into) {
  if (!positioned_) return readStream(into);
  auto n = readAt(position_, into);
  if (n) position_ += *n;
  return n;
}

status file::write(std::string_view bytes) {
  // If 4 of 10 bytes are taken, the next round writes the other 6, 4 bytes further on.
  while (!bytes.empty()) {
    auto n = writeSome(bytes);
    if (!n) return fail(n.error());
    bytes.remove_prefix(*n);
    if (positioned_) position_ += *n;
  }
  return {};
}

}  // namespace talvek::platform
