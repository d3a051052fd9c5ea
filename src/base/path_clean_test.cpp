#include "base/path_clean.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvek {
namespace {

constexpr auto windows = pathStyle::windows;
constexpr auto posix = pathStyle::posix;

std::string backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

struct pathCase {
  std::string path;
  std::string want;
};

// Cases from Go's path/filepath tests; written with '/', they hold for both styles.
const std::vector<pathCase> cleanCases = {
    // already clean
    {"abc", "abc"},
    {"abc/def", "abc/def"},
    {"a/b/c", "a/b/c"},
    {".", "."},
    {"..", ".."},
    {"../..", "../.."},
    {"../../abc", "../../abc"},
    {"/abc", "/abc"},
    {"/", "/"},
    // empty is the current folder
    {"", "."},
    // trailing separators
    {"abc/", "abc"},
    {"abc/def/", "abc/def"},
    {"a/b/c/", "a/b/c"},
    {"./", "."},
    {"../", ".."},
    {"../../", "../.."},
    {"/abc/", "/abc"},
    // doubled separators
    {"abc//def//ghi", "abc/def/ghi"},
    {"abc//", "abc"},
    // . elements
    {"abc/./def", "abc/def"},
    {"/./abc/def", "/abc/def"},
    {"abc/.", "abc"},
    // .. elements
    {"abc/def/ghi/../jkl", "abc/def/jkl"},
    {"abc/def/../ghi/../jkl", "abc/jkl"},
    {"abc/def/..", "abc"},
    {"abc/def/../..", "."},
    {"/abc/def/../..", "/"},
    {"abc/def/../../..", ".."},
    {"/abc/def/../../..", "/"},
    {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
    {"/../abc", "/abc"},
    {"a/../b:/../../c", "../c"},
    // combinations
    {"abc/./../def", "def"},
    {"abc//./../def", "def"},
    {"abc/../../././../def", "../../def"},
};

const std::vector<pathCase> posixCleanCases = {
    {"//abc", "/abc"},   {"///abc", "/abc"},
    {"//abc//", "/abc"}, {R"(a\..\b)", R"(a\..\b)"},  // a backslash is part of a name
    {"c:/../x", "x"},
};

const std::vector<pathCase> windowsCleanCases = {
    {R"(c:)", R"(c:.)"},
    {R"(c:\)", R"(c:\)"},
    {R"(c:\abc)", R"(c:\abc)"},
    {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
    {R"(c:\abc\def\..\..)", R"(c:\)"},
    {R"(c:\..\abc)", R"(c:\abc)"},
    {R"(c:..\abc)", R"(c:..\abc)"},
    {R"(c:\b:\..\..\..\d)", R"(c:\d)"},
    {R"(\)", R"(\)"},
    {R"(/)", R"(\)"},
    {R"(\\i\..\c$)", R"(\c$)"},
    {R"(\\i\..\i\c$)", R"(\i\c$)"},
    {R"(\\i\..\I\c$)", R"(\I\c$)"},
    {R"(\\..\..\a)", R"(\a)"},
    {R"(//../../a)", R"(\a)"},
    {R"(\\host\share\foo\..\bar)", R"(\\host\share\bar)"},
    {R"(//host/share/foo/../baz)", R"(\\host\share\baz)"},
    {R"(\\host\share\foo\..\..\..\..\bar)", R"(\\host\share\bar)"},
    {R"(\\?\UNC\host\share\foo\..\..\..\..\bar)", R"(\\?\UNC\host\share\bar)"},
    {R"(\??\UNC\host\share\foo\..\..\..\..\bar)", R"(\??\UNC\host\share\bar)"},
    {R"(\\.\C:\a\..\..\..\..\bar)", R"(\\.\C:\bar)"},
    {R"(\\.\C:\\\\a)", R"(\\.\C:\a)"},
    {R"(\\a\b\..\c)", R"(\\a\b\c)"},
    {R"(\\a\b)", R"(\\a\b)"},
    {R"(\\a\b\)", R"(\\a\b\)"},
    {R"(.\c:)", R"(.\c:)"},
    {R"(.\c:\foo)", R"(.\c:\foo)"},
    {R"(.\c:foo)", R"(.\c:foo)"},
    {R"(//abc)", R"(\\abc)"},
    {R"(///abc)", R"(\\\abc)"},
    {R"(//abc//)", R"(\\abc\\)"},
    {R"(\\?\C:\)", R"(\\?\C:\)"},
    {R"(\\?\C:\a)", R"(\\?\C:\a)"},
    // an element with a colon must not move to the start and become a drive
    {R"(a/../c:)", R"(.\c:)"},
    {R"(a\..\c:)", R"(.\c:)"},
    {R"(a/../c:/a)", R"(.\c:\a)"},
    {R"(a/../../c:)", R"(..\c:)"},
    {R"(foo:bar)", R"(foo:bar)"},
    // nor may cleaning create the root local device prefix \??\ .
    {R"(/a/../??/a)", R"(\.\??\a)"},
};

void expectClean(const std::vector<pathCase>& cases, pathStyle style, bool toBackslashes) {
  for (const auto& c : cases) {
    std::string want = toBackslashes ? backslashes(c.want) : c.want;
    EXPECT_EQ(cleanPath(c.path, style), want) << c.path;
    EXPECT_EQ(cleanPath(want, style), want) << "cleaning again " << want;
  }
}

TEST(PathClean, PosixStyle) {
  expectClean(cleanCases, posix, false);
  expectClean(posixCleanCases, posix, false);
}

TEST(PathClean, WindowsStyle) {
  expectClean(cleanCases, windows, true);
  expectClean(windowsCleanCases, windows, false);
}

TEST(PathClean, NativeStyleMatchesTheBuild) {
#ifdef _WIN32
  EXPECT_EQ(cleanPath("C:/a/../b/"), R"(C:\b)");
#else
  EXPECT_EQ(cleanPath("/a/../b/"), "/b");
#endif
}

struct joinCase {
  std::vector<std::string_view> elements;
  std::string want;
};

const std::vector<joinCase> joinCases = {
    {{}, ""},
    {{""}, ""},
    {{"/"}, "/"},
    {{"a"}, "a"},
    {{"a", "b"}, "a/b"},
    {{"a", ""}, "a"},
    {{"", "b"}, "b"},
    {{"/", "a"}, "/a"},
    {{"/", "a/b"}, "/a/b"},
    {{"/", ""}, "/"},
    {{"/a", "b"}, "/a/b"},
    {{"a", "/b"}, "a/b"},
    {{"/a", "/b"}, "/a/b"},
    {{"a/", "b"}, "a/b"},
    {{"a/", ""}, "a"},
    {{"", ""}, ""},
    {{"/", "a", "b"}, "/a/b"},
};

const std::vector<joinCase> windowsJoinCases = {
    {{R"(directory)", R"(file)"}, R"(directory\file)"},
    {{R"(C:\Windows\)", R"(System32)"}, R"(C:\Windows\System32)"},
    {{R"(C:\Windows\)", R"()"}, R"(C:\Windows)"},
    {{R"(C:\)", R"(Windows)"}, R"(C:\Windows)"},
    {{R"(C:)", R"(a)"}, R"(C:a)"},
    {{R"(C:)", R"(a\b)"}, R"(C:a\b)"},
    {{R"(C:)", R"(a)", R"(b)"}, R"(C:a\b)"},
    {{R"(C:)", R"()", R"(b)"}, R"(C:b)"},
    {{R"(C:)", R"()", R"()", R"(b)"}, R"(C:b)"},
    {{R"(C:)", R"()"}, R"(C:.)"},
    {{R"(C:)", R"()", R"()"}, R"(C:.)"},
    {{R"(C:)", R"(\a)"}, R"(C:\a)"},
    {{R"(C:)", R"()", R"(\a)"}, R"(C:\a)"},
    {{R"(C:.)", R"(a)"}, R"(C:a)"},
    {{R"(C:a)", R"(b)"}, R"(C:a\b)"},
    {{R"(C:a)", R"(b)", R"(d)"}, R"(C:a\b\d)"},
    {{R"(\\host\share)", R"(foo)"}, R"(\\host\share\foo)"},
    {{R"(\\host\share\foo)"}, R"(\\host\share\foo)"},
    {{R"(//host/share)", R"(foo/bar)"}, R"(\\host\share\foo\bar)"},
    {{R"(\)"}, R"(\)"},
    {{R"(\)", R"()"}, R"(\)"},
    {{R"(\)", R"(a)"}, R"(\a)"},
    {{R"(\\)", R"(a)"}, R"(\\a)"},
    {{R"(\)", R"(a)", R"(b)"}, R"(\a\b)"},
    {{R"(\\)", R"(a)", R"(b)"}, R"(\\a\b)"},
    {{R"(\)", R"(\\a\b)", R"(c)"}, R"(\a\b\c)"},
    {{R"(\\a)", R"(b)", R"(c)"}, R"(\\a\b\c)"},
    {{R"(\\a\)", R"(b)", R"(c)"}, R"(\\a\b\c)"},
    {{R"(//)", R"(a)"}, R"(\\a)"},
    {{R"(a:\b\c)", R"(x\..\y:\..\..\z)"}, R"(a:\b\z)"},
    {{R"(\)", R"(??\a)"}, R"(\.\??\a)"},
};

TEST(PathJoin, PosixStyle) {
  for (const auto& c : joinCases) EXPECT_EQ(joinPath(c.elements, posix), c.want) << c.want;
  EXPECT_EQ(joinPath({"//", "a"}, posix), "/a");
  EXPECT_EQ(joinPath({"a", "", "b"}, posix), "a/b");
}

TEST(PathJoin, WindowsStyle) {
  for (const auto& c : joinCases) {
    EXPECT_EQ(joinPath(c.elements, windows), backslashes(c.want)) << c.want;
  }
  for (const auto& c : windowsJoinCases) EXPECT_EQ(joinPath(c.elements, windows), c.want) << c.want;
}

struct relCase {
  std::string base;
  std::string target;
  std::string want;  // "err" when no relative path can be given
};

const std::vector<relCase> relCases = {
    {"a/b", "a/b", "."},
    {"a/b/.", "a/b", "."},
    {"a/b", "a/b/.", "."},
    {"./a/b", "a/b", "."},
    {"a/b", "./a/b", "."},
    {"ab/cd", "ab/cde", "../cde"},
    {"ab/cd", "ab/c", "../c"},
    {"a/b", "a/b/c/d", "c/d"},
    {"a/b", "a/b/../c", "../c"},
    {"a/b/../c", "a/b", "../b"},
    {"a/b/c", "a/c/d", "../../c/d"},
    {"a/b", "c/d", "../../c/d"},
    {"a/b/c/d", "a/b", "../.."},
    {"a/b/c/d", "a/b/", "../.."},
    {"a/b/c/d/", "a/b", "../.."},
    {"a/b/c/d/", "a/b/", "../.."},
    {"../../a/b", "../../a/b/c/d", "c/d"},
    {"/a/b", "/a/b", "."},
    {"/a/b/.", "/a/b", "."},
    {"/a/b", "/a/b/.", "."},
    {"/ab/cd", "/ab/cde", "../cde"},
    {"/ab/cd", "/ab/c", "../c"},
    {"/a/b", "/a/b/c/d", "c/d"},
    {"/a/b", "/a/b/../c", "../c"},
    {"/a/b/../c", "/a/b", "../b"},
    {"/a/b/c", "/a/c/d", "../../c/d"},
    {"/a/b", "/c/d", "../../c/d"},
    {"/a/b/c/d", "/a/b", "../.."},
    {"/a/b/c/d", "/a/b/", "../.."},
    {"/a/b/c/d/", "/a/b", "../.."},
    {"/a/b/c/d/", "/a/b/", "../.."},
    {"/../../a/b", "/../../a/b/c/d", "c/d"},
    {".", "a/b", "a/b"},
    {".", "..", ".."},
    {"", "../../.", "../.."},
    // cannot be done lexically
    {"..", ".", "err"},
    {"..", "a", "err"},
    {"../..", "..", "err"},
    {"a", "/a", "err"},
    {"/a", "a", "err"},
};

const std::vector<relCase> windowsRelCases = {
    {R"(C:a\b\c)", R"(C:a/b/d)", R"(..\d)"},
    {R"(C:\)", R"(D:\)", "err"},
    {R"(C:)", R"(D:)", "err"},
    {R"(C:\Projects)", R"(c:\projects\src)", R"(src)"},
    {R"(C:\Projects)", R"(c:\projects)", R"(.)"},
    {R"(C:\Projects\a\..)", R"(c:\projects)", R"(.)"},
    {R"(\\host\share)", R"(\\host\share\file.txt)", R"(file.txt)"},
    {R"(\\host\share)", R"(\\other\share\file.txt)", "err"},
    {R"(C:\Users\Ölçer)", R"(c:\users\öLÇER\Ünits)", R"(Ünits)"},
};

void expectRelative(const relCase& c, pathStyle style, const std::string& want) {
  result<std::string> got = relativePath(c.base, c.target, style);
  if (want == "err") {
    EXPECT_FALSE(got.has_value()) << c.base << " -> " << c.target << " gave " << got.value_or("");
  } else {
    ASSERT_TRUE(got.has_value()) << c.base << " -> " << c.target << ": " << got.error().text;
    EXPECT_EQ(*got, want) << c.base << " -> " << c.target;
  }
}

TEST(PathRelative, PosixStyle) {
  for (const auto& c : relCases) expectRelative(c, posix, c.want);
  expectRelative({"/A/b", "/a/b", ""}, posix, "../../a/b");  // case matters here
}

TEST(PathRelative, WindowsStyle) {
  for (const auto& c : relCases) expectRelative(c, windows, backslashes(c.want));
  for (const auto& c : windowsRelCases) expectRelative(c, windows, c.want);
}

TEST(PathRelative, ErrorNamesBothPaths) {
  result<std::string> got = relativePath("/a", "b", posix);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "Cannot make b relative to /a.");
}

TEST(PathAbsolute, BothStyles) {
  struct absCase {
    std::string path;
    bool posixAbsolute;
    bool windowsAbsolute;
  };
  const absCase cases[] = {
      {"", false, false},
      {"/", true, false},
      {"/usr/bin/gcc", true, false},
      {"..", false, false},
      {"/a/../bb", true, false},
      {".", false, false},
      {"./", false, false},
      {"lala", false, false},
      {R"(C:\)", false, true},
      {R"(c\)", false, false},
      {R"(c::)", false, false},
      {R"(c:)", false, false},
      {R"(\)", false, false},
      {R"(\Windows)", false, false},
      {R"(c:a\b)", false, false},
      {R"(c:\a\b)", false, true},
      {R"(c:/a/b)", false, true},
      {R"(\\host\share)", false, true},
      {R"(\\host\share\)", false, true},
      {R"(\\host\share\foo)", false, true},
      {R"(//host/share/foo/bar)", true, true},
      {R"(\\?\a\b\c)", false, true},
      {R"(\??\a\b\c)", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAbsolutePath(c.path, posix), c.posixAbsolute) << c.path;
    EXPECT_EQ(isAbsolutePath(c.path, windows), c.windowsAbsolute) << c.path;
  }
}

struct samePathCase {
  std::string a;
  std::string b;
  bool same;
};

TEST(SameUpdatePath, WindowsStyle) {
  const samePathCase cases[] = {
      {R"(C:\Program Files\TALVEK POS)", R"(c:/program files/talvek pos/)", true},
      {R"(C:\a\.\b\..\c)", R"(C:\A\C)", true},
      {R"(C:\a\\b)", R"(C:\a\b\.)", true},
      {R"(\\Server\Share\Pos)", R"(//server/SHARE/pos/)", true},
      {R"(C:\a)", R"(D:\a)", false},
      {R"(C:\a)", R"(C:a)", false},
      {R"(C:\a)", R"(C:\a b)", false},
      {R"(C:\a)", R"(C:\a\b\..\..)", false},
      {R"(C:\pos)", R"(pos)", false},                // relative paths are not resolved
      {"C:\\Caf\xC3\xA9", "c:\\CAF\xC3\x89", true},  // Café, CAFÉ
      {"C:\\\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "c:\\\xC5\x82\xC3\x93"
       "D\xC5\xB9",
       true},  // Łódź, łÓDŹ
      {"C:\\\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "c:\\\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82",
       true},  // ΟΔΟΣ, οδος with final sigma
      {"C:\\\xD0\x9C\xD0\xB0\xD0\xB3\xD0\xB0\xD0\xB7\xD0\xB8\xD0\xBD",
       "c:\\\xD0\x9C\xD0\x90\xD0\x93\xD0\x90\xD0\x97\xD0\x98\xD0\x9D", true},  // Магазин
      {"C:\\\xD0\x81", "c:\\\xD0\x95", false},                                 // Ё is not Е
      {"C:\\\xE2\x84\xAA", "c:\\k", true},                                     // Kelvin sign
      {"C:\\a\xFF", "C:\\a\xFE", false},  // invalid bytes match only themselves
      {"C:\\a\xFF", "c:\\A\xFF", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sameUpdatePath(c.a, c.b, windows), c.same) << c.a << " | " << c.b;
}

TEST(SameUpdatePath, PosixStyle) {
  const samePathCase cases[] = {
      {"/opt/TALVEK POS/", "/opt/talvek pos", true},
      {"/opt//a/./b/../c", "/OPT/A/C", true},
      {"/a", "a", false},
      {R"(/a\b)", "/a/b", false},
      {"/home/\xD0\x90", "/home/\xD0\xB0", true},  // А, а
  };
  for (const auto& c : cases)
    EXPECT_EQ(sameUpdatePath(c.a, c.b, posix), c.same) << c.a << " | " << c.b;
}

TEST(StaysInside, WindowsNamesJoinedToTheProductFolder) {
  const std::string base = R"(C:\Users\Ana\Documents\TALVEK POS)";
  struct nameCase {
    std::string name;
    bool inside;
  };
  const nameCase cases[] = {
      {"Shop 1", true},
      {R"(Shops\North)", true},
      {"", true},  // the folder itself
      {"..foo", true},
      {"foo..", true},
      {R"(a\..\b)", true},
      {"..", false},
      {R"(..\x)", false},
      {"../x", false},
      {R"(a\..\..\x)", false},
      {R"(..\TALVEK POS\x)", true},  // back inside again
      {R"(\\server\share)", true},   // joining drops the leading separators
  };
  for (const auto& c : cases) {
    std::string candidate = joinPath({base, c.name}, windows);
    EXPECT_EQ(staysInside(base, candidate, windows), c.inside) << c.name << " -> " << candidate;
  }
}

TEST(StaysInside, WindowsCandidatesElsewhere) {
  const std::string base = R"(C:\Users\Ana\Documents\TALVEK POS)";
  EXPECT_TRUE(staysInside(base, R"(c:\users\ana\documents\talvek pos\Shop)", windows));
  EXPECT_FALSE(staysInside(base, R"(D:\Users\Ana\Documents\TALVEK POS\Shop)", windows));
  EXPECT_FALSE(staysInside(base, R"(\\server\share\Shop)", windows));
  EXPECT_FALSE(staysInside(base, R"(C:\Users\Ana\Documents\TALVEK POS2)", windows));
  EXPECT_FALSE(staysInside(base, "Shop", windows));  // relative against absolute
}

TEST(StaysInside, PosixNamesJoinedToTheProductFolder) {
  const std::string base = "/home/ana/Documents/TALVEK POS";
  struct nameCase {
    std::string name;
    bool inside;
  };
  const nameCase cases[] = {
      {"Shop 1", true},     {"..foo", true},
      {R"(..\x)", true},  // a backslash is an ordinary character here
      {"..", false},        {"../x", false},
      {"a/../../x", false}, {"/etc", true},  // joined below the folder: /home/.../TALVEK POS/etc
  };
  for (const auto& c : cases) {
    std::string candidate = joinPath({base, c.name}, posix);
    EXPECT_EQ(staysInside(base, candidate, posix), c.inside) << c.name << " -> " << candidate;
  }
  EXPECT_FALSE(staysInside(base, "/etc", posix));
  EXPECT_FALSE(staysInside(base, "/home/ana/Documents/talvek pos/x", posix));
}

}  // namespace
}  // namespace talvek
