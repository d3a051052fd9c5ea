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

// A value or the error that prevented it. Marked [[nodiscard]], so a call whose error is
// dropped is a compile warning: handle it, or cast it to void where ignoring it is right
// and say why.
template <class T>
class [[nodiscard]] result : public std::expected<T, error> {
 public:
  using std::expected<T, error>::expected;
  result(std::expected<T, error> other) : std::expected<T, error>(std::move(other)) {}
};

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
