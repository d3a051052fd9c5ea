#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Lexical path handling (no file system access) with the rules of Go's path/filepath.
// Paths are UTF-8 text. The Windows style knows volume names ("C:", "\\server\share",
// "\\?\C:" and the like), accepts '\' and '/' as separators and writes '\'; the POSIX
// style has no volumes and uses '/' alone.
enum class pathStyle { windows, posix };

#ifdef _WIN32
inline constexpr pathStyle nativePathStyle = pathStyle::windows;
#else
inline constexpr pathStyle nativePathStyle = pathStyle::posix;
#endif

// The shortest path equivalent to path by lexical processing: one separator between
// elements, no "." elements, each ".." removed together with the element before it
// (and dropped right after a root), no trailing separator except for a root; "." when
// nothing is left. A relative path never becomes a rooted or volume path.
std::string cleanPath(std::string_view path, pathStyle style = nativePathStyle);

// The elements joined with separators and cleaned; empty elements are ignored and the
// result is empty when all are. In the Windows style, "C:" joined with "a" stays
// relative to the drive ("C:a"), and the result is a UNC path only when the first
// element is one.
std::string joinPath(std::span<const std::string_view> elements, pathStyle style = nativePathStyle);

inline std::string joinPath(std::initializer_list<std::string_view> elements,
                            pathStyle style = nativePathStyle) {
  return joinPath(std::span(elements.begin(), elements.size()), style);
}

// A path that leads from base to target when joined to base, for example "../c" for
// "a/b" and "a/c". It fails when lexical processing cannot tell: different volumes,
// one rooted and the other not, or base going up with ".." where target does not.
// Windows-style elements and volumes match without regard to letter case.
result<std::string> relativePath(std::string_view base, std::string_view target,
                                 pathStyle style = nativePathStyle);

// Absolute in the style: "/..." for POSIX; a drive with a root ("C:\...") or a path
// beginning with two separators (UNC and device paths) for Windows.
bool isAbsolutePath(std::string_view path, pathStyle style = nativePathStyle);

// The two paths are equal after cleaning, ignoring letter case (Unicode simple case
// folding). Links and relative paths are not resolved.
bool sameUpdatePath(std::string_view a, std::string_view b, pathStyle style = nativePathStyle);

// The candidate (typically base joined with a name from outside) is base itself or lies
// below it: its path relative to base can be computed, is not absolute, is not ".." and
// does not begin with ".." and a separator.
bool staysInside(std::string_view base, std::string_view candidate,
                 pathStyle style = nativePathStyle);

}  // namespace talvek
