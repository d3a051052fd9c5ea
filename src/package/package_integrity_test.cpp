/*
 * Runs the package check on a small tree in a temporary folder and compares the error texts it
 * gives. The fixture holds the expected state in files and derives the manifest from it; a test
 * then changes the disk through write() or the filesystem calls, which leave the manifest alone,
 * so the check meets a difference. Most tests call lockPackageScope, whose handles belong to the
 * caller, while the last two go through verifyPackageAgainst and the process-wide lock list, which
 * TearDown() empties.
 */
#include "package/package_integrity.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <random>

#include "base/digest.h"
#include "platform/file.h"

namespace talvek {
namespace {
namespace fs = std::filesystem;

// Must match a browser folder in SetUp(): it makes rt-old the runtime that the window rule leaves
// out.
const std::string selectedRuntime = "rt-new";

// A package folder written from path → content, with a manifest that matches it.
class PackageTree : public ::testing::Test {
 public:
  void SetUp() override {
    std::random_device seed;
    root = fs::temp_directory_path() / ("talvek-package-" + std::to_string(seed()));
    // Of these six files the window rule includes five and the private rule four. The empty one
    // checks that a listed size of zero is accepted.
    files = {
        {"_internal/core.fpk", "engine"},
        {"_internal/interface.fpk", "interface"},
        {"_internal/notices.txt", ""},
        {"_internal/browser/rt-new/a.dll", "new runtime"},
        {"_internal/browser/rt-old/a.dll", "old runtime"},
        {"_internal/runtime/lib.so", std::string(3 << 20, 'x')},  // larger than one read buffer
    };
    writeFiles();
  }

  // Writes every file and lists them, with their digests, in the manifest.
  void writeFiles() {
    for (const auto& [path, content] : files) write(path, content);
    // Both lists are rebuilt together, so a test can extend files and call this again without
    // leaving stale entries.
    digests.clear();
    manifest.clear();
    for (const auto& [path, content] : files) {
      // The deque keeps earlier digests in place as it grows, and the map keeps its keys in place,
      // so an entry that only refers to them stays valid.
      digests.push_back(sha256Hex(content));
      manifest.push_back({path, digests.back(), static_cast<std::int64_t>(content.size())});
    }
  }

  void TearDown() override {
    // The lock list outlives the fixture, so handles left in it would stay open during the removal
    // and be counted by the next test.
    releasePackageLocks();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void write(const std::string& path, const std::string& content) {
    // Creates the parent folders too, so a row can put a file under a path that is not there yet.
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path, std::ios::binary | std::ios::trunc) << content;
  }

  // The error text, or "" when the package verifies.
  std::string check(const includeRule& include) {
    // The handles close when this returns, so a test can rewrite the files before its next check.
    auto handles = lockPackageScope(root, manifest, include);
    return handles ? "" : handles.error().text;
  }
  std::string checkAll() { return check(packageIncludeRule(true, false, selectedRuntime)); }
  std::string checkWindow() { return check(packageIncludeRule(false, false, selectedRuntime)); }

  fs::path root;
  std::map<std::string, std::string> files;
  std::deque<std::string> digests;
  std::vector<manifestEntry> manifest;
};

TEST_F(PackageTree, IntactPackageKeepsEveryIncludedFileOpen) {
  // These handles stay open while the next two calls open the same files again, which works
  // because the locks are shared.
  auto all = lockPackageScope(root, manifest, packageIncludeRule(true, false, selectedRuntime));
  ASSERT_TRUE(all) << all.error().text;
  EXPECT_EQ(all->size(), files.size());

  auto window = lockPackageScope(root, manifest, packageIncludeRule(false, false, selectedRuntime));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->size(), files.size() - 1);  // not the old runtime

  auto child = lockPackageScope(root, manifest, packageIncludeRule(false, true, selectedRuntime));
  ASSERT_TRUE(child);
  EXPECT_EQ(child->size(), files.size() - 2);  // no runtime at all
}

TEST_F(PackageTree, DamageIsFoundWhereItMatters) {
  // The change runs on a fresh tree, and an empty error text means that the package must still
  // verify.
  struct row {
    const char* what;
    std::function<void(PackageTree&)> change;
    std::string all;     // error of the package check
    std::string window;  // error of the window process
  };
  const std::string damaged = "An application file is damaged or changed: ";
  const std::string unexpected = "An unexpected application file was found: ";
  const std::string missing =
      "Application files are missing. Extract the complete TALVEK POS package again.";
  // The columns differ in one row only, the changed byte in the unused runtime. An extra or
  // missing file there fails both rules, because the walk looks up and counts every file before it
  // asks whether to measure it. "Engine" and "OLD runtime" keep the listed sizes, so only the
  // digest gives them away, while the longer notices.txt already fails on its size.
  const row rows[] = {
      {"changed byte", [](auto& t) { t.write("_internal/core.fpk", "Engine"); },
       damaged + "_internal/core.fpk", damaged + "_internal/core.fpk"},
      {"longer file", [](auto& t) { t.write("_internal/notices.txt", "x"); },
       damaged + "_internal/notices.txt", damaged + "_internal/notices.txt"},
      {"extra zero-byte file", [](auto& t) { t.write("_internal/runtime/extra", ""); },
       unexpected + "_internal/runtime/extra", unexpected + "_internal/runtime/extra"},
      {"extra file in the unused runtime",
       [](auto& t) { t.write("_internal/browser/rt-old/b", "b"); },
       unexpected + "_internal/browser/rt-old/b", unexpected + "_internal/browser/rt-old/b"},
      {"missing file", [](auto& t) { fs::remove(t.root / "_internal/core.fpk"); }, missing,
       missing},
      {"missing file of the unused runtime",
       [](auto& t) { fs::remove(t.root / "_internal/browser/rt-old/a.dll"); }, missing, missing},
      {"changed byte in the unused runtime",
       [](auto& t) { t.write("_internal/browser/rt-old/a.dll", "OLD runtime"); },
       damaged + "_internal/browser/rt-old/a.dll", ""},
      {"file replaced by an empty folder",
       [](auto& t) {
         // The walk enters the folder and finds nothing to count: five files found against six
         // listed gives the missing-files error.
         fs::remove(t.root / "_internal/core.fpk");
         fs::create_directory(t.root / "_internal/core.fpk");
       },
       missing, missing},
      {"file replaced by a folder holding a file",
       [](auto& t) {
         // Here the walk meets core.fpk/x, which is not listed, and stops there before the files
         // are counted.
         fs::remove(t.root / "_internal/core.fpk");
         t.write("_internal/core.fpk/x", "engine");
       },
       unexpected + "_internal/core.fpk/x", unexpected + "_internal/core.fpk/x"},
      {"empty extra folder", [](auto& t) { fs::create_directories(t.root / "_internal/empty/x"); },
       "", ""},
      {"no _internal", [](auto& t) { fs::remove_all(t.root / "_internal"); },
       "The application files are missing or linked. Extract the complete TALVEK POS package "
       "again.",
       "The application files are missing or linked. Extract the complete TALVEK POS package "
       "again."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // The framework has already called SetUp() once, so each row first removes the previous tree
    // and then builds an undamaged one under a new random name.
    TearDown();
    SetUp();
    r.change(*this);
    EXPECT_EQ(checkAll(), r.all);
    EXPECT_EQ(checkWindow(), r.window);
  }
}

TEST_F(PackageTree, FirstProblemInWalkOrderDecides) {
  // "_internal/browser" comes before "_internal/core.fpk" in the walk.
  write("_internal/browser/rt-new/a.dll", "changed");
  // Both new contents differ in length from the listed ones. The 7 bytes of "changed" against 11
  // stop the walk in the browser folder, before it reaches core.fpk.
  write("_internal/core.fpk", "changed too");
  EXPECT_EQ(checkAll(),
            "An application file is damaged or changed: _internal/browser/rt-new/a.dll");

  write("_internal/browser/rt-new/a.dll", "new runtime");
  write("_internal/aaa", "");  // unexpected, and before the damaged core.fpk
  EXPECT_EQ(checkAll(), "An unexpected application file was found: _internal/aaa");
}

// More files than hashing threads: the largest are opened before the walk, the rest by
// the walk. Either way the walk's order decides the error and the order of the handles.
TEST_F(PackageTree, FilesOpenedBeforeTheWalkKeepTheWalkOrder) {
  // Three-digit numbers make name order equal number order, m100 to m163. Sizes grow with the
  // number, from 1000 to 1063 bytes, so largest-first opening runs against the walk: with 16
  // threads it takes node.exe, lib.so and then m163 down to m150.
  for (int i = 0; i < 64; ++i) {
    std::string path = "_internal/native/m" + std::to_string(100 + i) + ".pyd";
    files[path] = std::string(1000 + i, static_cast<char>('a' + i % 26));
  }
  files["_internal/whatsapp/node.exe"] = std::string(5 << 20, 'n');  // the largest, last
  writeFiles();

  // Here the sorted paths are the walk order (no name is a prefix of another's folder).
  auto handles = lockPackageScope(root, manifest, packageIncludeRule(true, false, selectedRuntime));
  ASSERT_TRUE(handles) << handles.error().text;
  ASSERT_EQ(handles->size(), files.size());
  std::size_t i = 0;
  for (const auto& [path, content] : files) {
    SCOPED_TRACE(path);
    // Compares the file behind the handle with the file at the path, which shows that each handle
    // sits in its walk position wherever it was opened.
    auto held = (*handles)[i++].identity();
    auto listed = platform::pathIdentity(root / path);
    ASSERT_TRUE(held && listed);
    EXPECT_TRUE(held->sameFile(*listed));
  }
  // Closes the files before they are overwritten below.
  handles->clear();

  const std::string damaged = "An application file is damaged or changed: ";
  // From here damage is added from the end of the walk towards its start and never repaired, so
  // each check must name the newest one. This content keeps its size and fails only on the digest,
  // after the walk.
  write("_internal/whatsapp/node.exe", std::string(5 << 20, 'N'));
  EXPECT_EQ(checkAll(), damaged + "_internal/whatsapp/node.exe");
  write("_internal/native/m163.pyd", "short");
  EXPECT_EQ(checkAll(), damaged + "_internal/native/m163.pyd");
  write("_internal/native/m100.pyd", "");
  EXPECT_EQ(checkAll(), damaged + "_internal/native/m100.pyd");
  // The size is unchanged, so the walk accepts this file and stops later at the emptied m100. The
  // digests of accepted files are compared before the walk's own error is returned, so core.fpk is
  // named.
  write("_internal/core.fpk", "Engine");
  EXPECT_EQ(checkAll(), damaged + "_internal/core.fpk");
  write("_internal/browser/rt-new/a.dll", "NEW runtime");
  EXPECT_EQ(checkAll(), damaged + "_internal/browser/rt-new/a.dll");
}

TEST_F(PackageTree, EmptyManifestIsRefused) {
  // The refusal comes before the folder is looked at, so the intact tree on disk makes no
  // difference.
  manifest.clear();
  EXPECT_EQ(checkAll(), "The application integrity manifest is missing.");
}

TEST_F(PackageTree, LinksAreRefused) {
  std::error_code ec;
  // This link is not listed either, but the walk tests for links before it looks for unexpected
  // files. The message carries the bare name, not the path.
  fs::create_symlink(root / "_internal/core.fpk", root / "_internal/zz-link", ec);
  if (ec) GTEST_SKIP() << "this system cannot create symbolic links here: " << ec.message();
  EXPECT_EQ(checkAll(), "Linked application files are not allowed: zz-link");
  fs::remove(root / "_internal/zz-link");

  // A listed file replaced by a link, whether or not the caller measures it.
  for (const std::string listed : {"_internal/core.fpk", "_internal/browser/rt-old/a.dll"}) {
    SCOPED_TRACE(listed);
    // The target lies outside _internal, where the walk does not see it, and keeps its content, so
    // the link is the only thing wrong.
    fs::rename(root / listed, root / "moved");
    fs::create_symlink(root / "moved", root / listed);
    std::string expected =
        "Linked application files are not allowed: " + fs::path(listed).filename().string();
    EXPECT_EQ(checkAll(), expected);
    EXPECT_EQ(checkWindow(), expected);
    fs::remove(root / listed);
    fs::rename(root / "moved", root / listed);
  }

  // A linked folder on the way to the largest file, which is opened before the walk
  // reaches it: the walk still refuses the folder.
  fs::rename(root / "_internal/runtime", root / "runtime-real");
  fs::create_directory_symlink(root / "runtime-real", root / "_internal/runtime");
  EXPECT_EQ(checkAll(), "Linked application files are not allowed: runtime");
  // Removes the link itself and leaves its target, which then moves back into place.
  fs::remove(root / "_internal/runtime");
  fs::rename(root / "runtime-real", root / "_internal/runtime");

  // A linked _internal, even to a complete package, is refused.
  fs::rename(root / "_internal", root / "real");
  // _internal is looked at before the walk starts, so the general message appears instead of one
  // naming the link.
  fs::create_directory_symlink(root / "real", root / "_internal");
  EXPECT_EQ(checkAll(),
            "The application files are missing or linked. Extract the complete TALVEK POS "
            "package again.");

  // openVerifiedFile names the full path of a linked file.
  auto opened = openVerifiedFile(root / "_internal");
  ASSERT_FALSE(opened);
  // Only the start is compared, because the rest is the path with its random folder name.
  EXPECT_TRUE(opened.error().text.starts_with("Linked or unreadable application file: "));
}

TEST_F(PackageTree, VerifiedFilesStayLockedUntilReleased) {
  ASSERT_TRUE(verifyPackageAgainst(root, manifest, true, false));
  EXPECT_EQ(heldPackageLocks(), files.size());
  // Another reader is welcome.
  std::ifstream reader(root / "_internal/core.fpk", std::ios::binary);
  std::string content;
  // Reads up to the first white space, which is the whole content here.
  reader >> content;
  EXPECT_EQ(content, "engine");
  releasePackageLocks();
  EXPECT_EQ(heldPackageLocks(), 0u);
}

TEST_F(PackageTree, FailedVerificationHoldsNothing) {
  // Sorts last, so the walk has already opened and accepted every listed file when it fails. Those
  // handles still belong to lockPackageScope and close with it; only a complete success reaches
  // the lock list.
  write("_internal/zzz", "");
  auto result = verifyPackageAgainst(root, manifest, true, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(heldPackageLocks(), 0u);
}

}  // namespace
}  // namespace talvek
