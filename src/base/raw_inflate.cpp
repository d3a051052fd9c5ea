/*
 * Wraps zlib's inflate and crc32 for container readers that share one bufferedReader with the
 * decoder. Each read() pass peeks at the buffered input, lets inflate work on it in place and
 * consumes just what inflate used, until there is output, the stream ends or an error is returned.
 * After the end, read() gives 0 until restart() resets the decoder.
 */
#include "base/raw_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace talvek {

// Lives on the heap because zlib's internal state points back to its z_stream: moving a
// rawInflater moves only the pointer, and the stream keeps its address.
struct rawInflater::state {
  bufferedReader* input;
  std::string corruptText;
  z_stream stream{};
  bool ended = false;

  ~state() { inflateEnd(&stream); }
};

rawInflater::rawInflater(bufferedReader& input, std::string corruptText)
    : state_(std::make_unique<state>()) {
  state_->input = &input;
  state_->corruptText = std::move(corruptText);
  // A negative window size selects raw deflate; setting up fails only without memory.
  if (inflateInit2(&state_->stream, -MAX_WBITS) != Z_OK) std::abort();
}

rawInflater::~rawInflater() = default;
rawInflater::rawInflater(rawInflater&&) noexcept = default;
rawInflater& rawInflater::operator=(rawInflater&&) noexcept = default;

void rawInflater::restart() {
  inflateReset(&state_->stream);
  state_->ended = false;
}

result<std::size_t> rawInflater::read(std::span<char> into) {
  state& s = *state_;
  if (s.ended || into.empty()) return std::size_t{0};
  constexpr std::size_t most = std::numeric_limits<uInt>::max();
  s.stream.next_out = reinterpret_cast<Bytef*>(into.data());
  s.stream.avail_out = static_cast<uInt>(std::min(into.size(), most));
  const uInt outputSpace = s.stream.avail_out;
  for (;;) {
    auto available = s.input->peek();
    if (!available) return fail(available.error());
    s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(available->data()));
    s.stream.avail_in = static_cast<uInt>(std::min(available->size(), most));
    const uInt inputBefore = s.stream.avail_in;
    int rc = inflate(&s.stream, Z_NO_FLUSH);
    // inflate stops at the stream's last byte, so whatever it left in avail_in stays in the reader
    // for the container's next field.
    s.input->consume(inputBefore - s.stream.avail_in);
    std::size_t produced = outputSpace - s.stream.avail_out;
    if (rc == Z_STREAM_END) {
      s.ended = true;
      return produced;
    }
    if (rc == Z_MEM_ERROR) return fail("Out of memory.");
    // Z_BUF_ERROR only means that no progress was possible with this input and space, so it is not
    // treated as corrupt data.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(s.corruptText);
    if (produced > 0) return produced;
    // No output and no input left to give it: the data stops inside the stream.
    if (available->empty()) return fail(s.input->endError());
  }
}

std::uint32_t crc32Update(std::uint32_t crc, std::span<const char> bytes) {
  while (!bytes.empty()) {
    // Pieces of at most 1 GiB keep the length within uInt; 2.5 GiB takes three rounds, each
    // continuing from the previous crc.
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
    bytes = bytes.subspan(n);
  }
  return crc;
}

}  // namespace talvek
