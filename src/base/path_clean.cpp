#include "base/path_clean.h"

#include <algorithm>

#include "base/case_fold.h"

namespace talvek {
namespace {

bool isSeparator(char c, pathStyle style) {
  return c == '/' || (style == pathStyle::windows && c == '\\');
}

char separatorOf(pathStyle style) { return style == pathStyle::windows ? '\\' : '/'; }

bool isWindowsSeparator(char c) { return isSeparator(c, pathStyle::windows); }

char upperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// s begins with prefix, ignoring ASCII case and treating both separators alike; a longer
// s must continue with a separator.
bool hasPrefixFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (isWindowsSeparator(prefix[i])) {
      if (!isWindowsSeparator(s[i])) return false;
    } else if (upperASCII(prefix[i]) != upperASCII(s[i])) {
      return false;
    }
  }
  return s.size() == prefix.size() || isWindowsSeparator(s[prefix.size()]);
}

// Length of "\\host\share" when the host starts at prefixLength.
std::size_t uncLength(std::string_view path, std::size_t prefixLength) {
  int separators = 0;
  for (std::size_t i = prefixLength; i < path.size(); ++i) {
    if (isWindowsSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

// n, unless path[:n] holds a ".." element, which cannot be part of a volume name.
std::size_t validVolumeLength(std::string_view path, std::size_t n) {
  std::string_view volume = path.substr(0, n);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= volume.size(); ++i) {
    if (i == volume.size() || isWindowsSeparator(volume[i])) {
      if (volume.substr(start, i - start) == "..") return 0;
      start = i + 1;
    }
  }
  return n;
}

std::size_t volumeLength(std::string_view path, pathStyle style) {
  if (style == pathStyle::posix) return 0;
  if (path.size() >= 2 && path[1] == ':') return 2;  // drive letter
  if (path.empty() || !isWindowsSeparator(path[0])) return 0;
  if (hasPrefixFold(path, R"(\\.)") || hasPrefixFold(path, R"(\\?)") ||
      hasPrefixFold(path, R"(\??)")) {
    // Local and root local device paths: the next element belongs to the volume, and
    // for \\?\UNC\host\share the host and share do too.
    if (path.size() == 3) return 3;
    std::string_view rest = path.substr(4);
    if (hasPrefixFold(rest, "UNC")) return validVolumeLength(path, uncLength(path, 8));
    auto end = std::find_if(rest.begin(), rest.end(), isWindowsSeparator);
    return validVolumeLength(path, 4 + static_cast<std::size_t>(end - rest.begin()));
  }
  if (path.size() >= 2 && isWindowsSeparator(path[1])) {
    return validVolumeLength(path, uncLength(path, 2));
  }
  return 0;
}

std::string fromSlash(std::string path, pathStyle style) {
  if (style == pathStyle::windows) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Keeps a cleaned relative Windows path from turning into a volume path: "a/../c:" must
// not become the drive "c:", nor "/a/../??/x" the device path "\??\x". changed tells
// that the cleaned text is not simply the start of the original.
void keepRelative(std::string& out, bool changed) {
  if (!changed) return;
  for (char c : out) {
    if (isWindowsSeparator(c)) break;
    if (c == ':') {
      out.insert(0, ".\\");
      return;
    }
  }
  if (out.size() >= 3 && isWindowsSeparator(out[0]) && out[1] == '?' && out[2] == '?') {
    out.insert(0, "\\.");
  }
}

bool sameText(std::string_view a, std::string_view b, pathStyle style) {
  return style == pathStyle::windows ? equalFold(a, b) : a == b;
}

}  // namespace

std::string cleanPath(std::string_view path, pathStyle style) {
  const std::size_t volume = volumeLength(path, style);
  const std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    if (volume > 1 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
      return fromSlash(std::string(path), style);  // a UNC volume alone
    }
    return std::string(path) + ".";
  }
  const auto separator = [&](std::size_t i) { return isSeparator(rest[i], style); };
  const char sep = separatorOf(style);
  const bool rooted = separator(0);

  std::string out;
  out.reserve(rest.size() + 2);
  bool changed = false;
  const auto put = [&](char c) {
    if (!changed && (out.size() >= rest.size() || rest[out.size()] != c)) changed = true;
    out.push_back(c);
  };

  const std::size_t n = rest.size();
  std::size_t r = 0;
  std::size_t dotdot = 0;  // out may not be shortened below this: the root or leading ".."s
  if (rooted) {
    put(sep);
    r = dotdot = 1;
  }
  while (r < n) {
    if (separator(r)) {
      ++r;
    } else if (rest[r] == '.' && (r + 1 == n || separator(r + 1))) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || separator(r + 2))) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) put(sep);
        put('.');
        put('.');
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1 : 0)) put(sep);
      for (; r < n && !separator(r); ++r) put(rest[r]);
    }
  }
  if (out.empty()) put('.');
  if (style == pathStyle::windows && volume == 0) keepRelative(out, changed);
  return fromSlash(std::string(path.substr(0, volume)) + out, style);
}

std::string joinPath(std::span<const std::string_view> elements, pathStyle style) {
  std::string joined;
  if (style == pathStyle::posix) {
    auto first = std::find_if(elements.begin(), elements.end(),
                              [](std::string_view e) { return !e.empty(); });
    if (first == elements.end()) return {};
    for (auto e = first; e != elements.end(); ++e) {
      if (e != first) joined += '/';
      joined += *e;
    }
    return cleanPath(joined, style);
  }
  for (std::string_view e : elements) {
    if (joined.empty()) {
      // the first non-empty element is taken as it is
    } else if (isWindowsSeparator(joined.back())) {
      // Leading separators of the next element would make a UNC path from "\" + "\a".
      while (!e.empty() && isWindowsSeparator(e.front())) e.remove_prefix(1);
      // "\" + "??" would make the device prefix \??.
      if (joined.size() == 1 && e.starts_with("??") &&
          (e.size() == 2 || isWindowsSeparator(e[2]))) {
        joined += ".\\";
      }
    } else if (joined.back() == ':' && !(joined.size() >= 2 && isWindowsSeparator(joined[0]) &&
                                         isWindowsSeparator(joined[1]))) {
      // "C:" + "f" stays relative to the drive's current folder: "C:f".
    } else {
      joined += '\\';
    }
    joined += e;
  }
  if (joined.empty()) return {};
  return cleanPath(joined, style);
}

result<std::string> relativePath(std::string_view basePath, std::string_view targetPath,
                                 pathStyle style) {
  const std::string baseVolume =
      fromSlash(std::string(basePath.substr(0, volumeLength(basePath, style))), style);
  const std::string targetVolume =
      fromSlash(std::string(targetPath.substr(0, volumeLength(targetPath, style))), style);
  std::string base = cleanPath(basePath, style);
  std::string target = cleanPath(targetPath, style);
  if (sameText(target, base, style)) return std::string(".");
  base.erase(0, baseVolume.size());
  target.erase(0, targetVolume.size());
  if (base == ".") {
    base.clear();
  } else if (base.empty() && volumeLength(baseVolume, style) > 2) {
    base.assign(1, separatorOf(style));  // a UNC volume alone stands for its root
  }

  const char sep = separatorOf(style);
  const bool baseRooted = !base.empty() && base[0] == sep;
  const bool targetRooted = !target.empty() && target[0] == sep;
  const auto cannot = [&] {
    return fail("Cannot make " + std::string(targetPath) + " relative to " + std::string(basePath) +
                ".");
  };
  if (baseRooted != targetRooted || !sameText(baseVolume, targetVolume, style)) return cannot();

  // Step over the leading elements the two have in common.
  const std::size_t bl = base.size();
  const std::size_t tl = target.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != sep) ++bi;
    while (ti < tl && target[ti] != sep) ++ti;
    if (!sameText(std::string_view(target).substr(t0, ti - t0),
                  std::string_view(base).substr(b0, bi - b0), style)) {
      break;
    }
    if (bi == bl && ti == tl) return std::string(".");
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return cannot();
  if (b0 == bl) return target.substr(t0);

  // Go up once for every element of base left, then down into the rest of target.
  std::string up = "..";
  for (auto n = std::count(base.begin() + b0, base.end(), sep); n > 0; --n) {
    up += sep;
    up += "..";
  }
  if (t0 != tl) {
    up += sep;
    up += target.substr(t0);
  }
  return up;
}

bool isAbsolutePath(std::string_view path, pathStyle style) {
  if (style == pathStyle::posix) return path.starts_with('/');
  const std::size_t volume = volumeLength(path, style);
  if (volume == 0) return false;
  if (isWindowsSeparator(path[0]) && isWindowsSeparator(path[1])) return true;
  return path.size() > volume && isWindowsSeparator(path[volume]);
}

bool sameUpdatePath(std::string_view a, std::string_view b, pathStyle style) {
  return equalFold(cleanPath(a, style), cleanPath(b, style));
}

bool staysInside(std::string_view base, std::string_view candidate, pathStyle style) {
  result<std::string> relative = relativePath(base, candidate, style);
  if (!relative || isAbsolutePath(*relative, style) || *relative == "..") return false;
  const std::string up{'.', '.', separatorOf(style)};
  return !relative->starts_with(up);
}

}  // namespace talvek
