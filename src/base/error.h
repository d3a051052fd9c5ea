#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace talvek {

// An error carries one sentence for the user and, where the operating system gave
// one, its error code (errno on Linux, GetLastError on Windows), so callers can
// retry on particular codes without parsing text.
struct error {
  std::string text;
  std::int64_t code = 0;

  bool operator==(const error&) const = default;
};

template <class T>
using result = std::expected<T, error>;

using status = result<void>;

// The value an operation returns to fail: `return fail("No such file.");`
inline std::unexpected<error> fail(std::string text, std::int64_t code = 0) {
  return std::unexpected<error>(error{std::move(text), code});
}

inline std::unexpected<error> fail(error e) { return std::unexpected<error>(std::move(e)); }

// "context: cause", keeping the cause's OS code.
inline error wrap(std::string_view context, const error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.text;
  return error{std::move(text), cause.code};
}

}  // namespace talvek
