#include "base/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace talvek {
namespace {

constexpr std::string_view stdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::int8_t notInAlphabet = -1;

using decodeTable = std::array<std::int8_t, 256>;

constexpr decodeTable makeDecodeTable(std::string_view alphabet) {
  decodeTable table{};
  table.fill(notInAlphabet);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr decodeTable stdTable = makeDecodeTable(stdAlphabet);
constexpr decodeTable urlTable = makeDecodeTable(urlAlphabet);

struct variant {
  const decodeTable& table;
  bool padded;        // `=` completes the last quantum and is required
  bool skipNewlines;  // CR and LF are ignored wherever they appear
};

std::unexpected<error> illegalAt(std::size_t offset) {
  return fail("illegal base64 data at input byte " + std::to_string(offset));
}

std::string encode(std::string_view bytes, std::string_view alphabet, bool padded) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  // Prefilled with the padding character, which the padded form keeps at its end.
  std::string out(whole * 4 + (rest == 0 ? 0 : padded ? 4 : rest + 1), '=');
  char* write = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < whole; ++i, in += 3) {
    const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    *write++ = alphabet[v >> 18];
    *write++ = alphabet[(v >> 12) & 0x3F];
    *write++ = alphabet[(v >> 6) & 0x3F];
    *write++ = alphabet[v & 0x3F];
  }
  if (rest == 0) return out;
  std::uint32_t v = std::uint32_t{in[0]} << 16;
  if (rest == 2) v |= std::uint32_t{in[1]} << 8;
  *write++ = alphabet[v >> 18];
  *write++ = alphabet[(v >> 12) & 0x3F];
  if (rest == 2) *write = alphabet[(v >> 6) & 0x3F];
  return out;
}

// Writes the three bytes held in the low 24 bits of a full quantum.
char* putQuantum(char* write, std::uint32_t quantum) {
  *write++ = static_cast<char>(quantum >> 16);
  *write++ = static_cast<char>(quantum >> 8);
  *write++ = static_cast<char>(quantum);
  return write;
}

result<std::string> decode(std::string_view text, const variant& form) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::string out(size / 4 * 3 + 2, '\0');
  char* write = out.data();
  std::uint32_t quantum = 0;
  int count = 0;  // characters collected in the current quantum
  std::size_t quantumStart = 0;
  bool paddingSeen = false;
  std::size_t i = 0;
  while (i < size) {
    // Four alphabet characters in a row: the bulk of any text.
    if (count == 0 && size - i >= 4) {
      const int a = form.table[in[i]], b = form.table[in[i + 1]], c = form.table[in[i + 2]],
                d = form.table[in[i + 3]];
      if ((a | b | c | d) >= 0) {
        write = putQuantum(write, static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d));
        i += 4;
        continue;
      }
    }
    const unsigned char ch = in[i];
    const std::int8_t value = form.table[ch];
    if (value != notInAlphabet) {
      if (count == 0) quantumStart = i;
      quantum = quantum << 6 | static_cast<std::uint32_t>(value);
      if (++count == 4) {
        write = putQuantum(write, quantum);
        quantum = 0;
        count = 0;
      }
      ++i;
      continue;
    }
    if (form.skipNewlines && (ch == '\r' || ch == '\n')) {
      ++i;
      continue;
    }
    if (!form.padded || ch != '=') return illegalAt(i);
    // Padding may only complete a quantum of two ("xx==") or three ("xxx=") characters
    // and must end the text.
    if (count < 2) return illegalAt(i);
    if (count == 2 && (++i == size || in[i] != '=')) return illegalAt(i);
    if (i + 1 != size) return illegalAt(i + 1);
    paddingSeen = true;
    break;
  }
  if (count == 1 || (count > 1 && form.padded && !paddingSeen)) return illegalAt(quantumStart);
  // The leftover bits below the last whole byte are ignored.
  if (count >= 2) *write++ = static_cast<char>(quantum >> (count == 2 ? 4 : 10));
  if (count == 3) *write++ = static_cast<char>(quantum >> 2);
  out.resize(static_cast<std::size_t>(write - out.data()));
  return out;
}

}  // namespace

std::string base64StdEncode(std::string_view bytes) { return encode(bytes, stdAlphabet, true); }

result<std::string> base64StdDecode(std::string_view text) {
  return decode(text, {stdTable, true, false});
}

std::string base64RawURLEncode(std::string_view bytes) { return encode(bytes, urlAlphabet, false); }

result<std::string> base64RawURLDecode(std::string_view text) {
  return decode(text, {urlTable, false, true});
}

}  // namespace talvek
